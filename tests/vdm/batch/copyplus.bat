@echo off
rem expect-exit: 0
echo first> a.txt
echo second> b.txt
copy a.txt+b.txt ab.txt
type ab.txt
copy /b a.txt + b.txt binab.txt
type binab.txt
copy a.txt+b.txt
type a.txt
copy nul empty.txt
if exist empty.txt echo empty made
md sub
copy b.txt sub
echo x > noext
copy noext*.* sub
dir /b sub
