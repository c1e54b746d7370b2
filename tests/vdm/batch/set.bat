@echo off
rem expect-exit: 1
set zvtest=one two
echo [%ZVTEST%] [%zvtest%]
set ZVTEST
set zvtest=
echo [%ZVTEST%]
set ZVTEST
echo after missing: %?
set zvtestb=x=y
echo %ZVTESTB%
path C:\DOS;C:\BIN
path
path ;
path
