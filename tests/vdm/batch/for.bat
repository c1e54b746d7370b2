@echo off
rem expect-exit: 1
echo x > one.c
echo x > two.c
echo x > three.h
for %%f in (*.c) do echo file %%f
for %%a in (red,green;blue=cyan	tab) do echo [%%a]
for ,;= %%C,;= IN,;= (,;= ONE,;= TWO,;= ),;= DO,;= ECHO %%C
echo @echo shown %%1 > show.bat
for %%f in (*.h x) do call show.bat %%f
for %%f in (1) do for %%g in (2) do echo nested
echo after nested: %?
for %%f in (a b) do show %%f
echo not reached: show.bat took the place of this one
