@echo off
rem expect-exit: 0
ver
rem as in DOS, a remark's redirection makes an empty file > empty.txt
:: a comment
cls
pause
if exist empty.txt type empty.txt
if exist empty.txt echo rem made empty.txt
echo done
