@echo off
rem expect-exit: 0
echo gone > nul
echo gone >NUL:
type nul
sort < nul
md dir
if exist dir\nul echo dir has nul
if exist dir echo wrong: a directory is no file
if not exist dir echo dir alone does not exist
if exist nul echo nul exists
copy nul dir\x.txt
if exist dir\x.txt echo copied nul
