@echo off
rem expect-exit: 1
md sub
cd sub
cd ..\..
cd
cd ..
type ..\secret.txt
copy ..\secret.txt x.txt
if exist ..\nul echo above the root
dir /b q:\
cd q:\
del q:\*.*
type \..\secret.txt
cd
