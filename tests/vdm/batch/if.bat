@echo off
rem expect-exit: 3
sh -c "exit 3"
if errorlevel 3 echo level 3 or more
if errorlevel 4 echo wrong: level 4
if not errorlevel 4 echo not 4
if ERRORLEVEL 0 echo always
echo x > here.txt
if exist here.txt echo here exists
if exist *.txt echo a txt exists
if not exist gone.txt echo gone is gone
if exist gone.txt echo wrong: gone
if abc==abc echo same
if abc == abc echo same with blanks
if not abc==abd echo differ
if Abc==abc echo wrong: case
