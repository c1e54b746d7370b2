@echo off
rem expect-exit: 1
md out
md out
echo made twice: %?
echo one > A.TXT
echo two > b.txt
copy a.txt out
copy *.txt out
dir /b out
copy A.TXT c.txt
type C.TXT
copy a.txt a.txt
ren c.txt d.txt
if exist d.txt echo renamed
ren d.txt b.txt
echo ren onto a file: %?
del out\*.txt
dir /b out
rd out
if not exist out echo removed out
del nothing.txt
erase D.TXT
if not exist d.txt echo erased
