@echo off
rem expect-exit: 0
PATH=C:\TC\BIN;C:\DOS
path
set A=x 
echo [%A%]
set B =y
echo [%B %]
echo
echo.
goto abcdefgh_long
echo wrong: not skipped
:abcdefgh
echo label found by its first eight
if a garbage== a echo garbage ignored
if " echo==" echo quotes do not group
if errorlevel == 0 echo errorlevel with ==
echo to j > j.txt:
type j.txt
echo @echo [%%1] [%%2] > tell.bat
call tell;1 2
echo @echo on > on.bat
call on.bat
echo echo is off again
echo on
   echo indented
@echo off
