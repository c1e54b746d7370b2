@echo off
rem expect-exit: 1
goto second
:first
echo first
goto nowhere
echo never
:second
echo second
GOTO :FIRST
