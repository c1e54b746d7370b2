@echo off
rem expect-exit: 0
if "%1"=="next" goto next
%0 next
echo never: a batch run without CALL does not return
:next
echo chained to %1
