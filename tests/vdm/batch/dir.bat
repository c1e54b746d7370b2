@echo off
rem expect-exit: 1
mkdir sub
echo x > b.txt
echo y > A.TXT
dir /b
dir /B *.txt
dir /b sub
echo empty: %?
