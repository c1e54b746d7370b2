@echo off
rem A batch file read a line at a time, as COMMAND.COM reads it: what it
rem appends to itself runs, and a CD does not lose it.
echo one
echo echo appended>>grow.bat
md sub
cd sub
echo two
