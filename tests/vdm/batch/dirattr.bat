@echo off
rem expect-exit: 0
md sub
echo x > file.txt
echo --- directories
dir /b /ad
echo --- files
dir /b /a-d
echo --- all
dir /b /a:
