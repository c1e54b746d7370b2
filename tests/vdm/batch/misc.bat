@echo off
rem expect-exit: 0
ver
rem nothing here > not-created.txt
:: a comment
cls
pause
if exist not-created.txt echo wrong: rem redirected
echo done
