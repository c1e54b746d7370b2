@echo off
rem expect-exit: 0
if "%1"=="next" goto next
if "%1"=="sub" goto sub
%0 sub > sub.txt
type sub.txt
echo back after the redirected one
%0 next
echo never: a batch run plainly does not return
:next
echo chained to %1
goto end
:sub
echo in sub
:end
