@echo off
rem expect-exit: 137
sh -c "exit 42"
echo %?
no-such-command-anywhere
echo not found: %?
no-such-command-anywhere >& nf.txt
type nf.txt
sh -c "kill -9 $$"
