@echo off
rem expect-exit: 0
if not "%1"=="" goto sub
call %0 one "two x" three,four=five
echo back with %?
goto end
:sub
echo 0=%0 1=%1 2=%2 3=%3 4=%4 9=[%9]
echo all=%*
shift
echo after shift 0=%0 1=%1 3=%3
:end
