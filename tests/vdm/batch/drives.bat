@echo off
rem expect-exit: 0
md tools
echo @echo tell %%1 > tools\tell.bat
call tools\tell direct
path C:\TOOLS
path
call tell along the DOS PATH
md sub
cd sub
cd
call tell from sub
echo in tools > C:\TOOLS\note.txt
type \tools\note.txt
cd \
cd
if exist C:\TOOLS\NUL echo C:\TOOLS is a directory
