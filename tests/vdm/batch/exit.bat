@echo off
rem expect-exit: 5
if "%1"=="inner" goto inner
call %0 inner
echo never
:inner
echo inner
exit 5
