@echo off
rem expect-exit: 0
prompt $p$g
set prompt
break on
break
verify
ctty nul
echo dropped
ctty con
echo shown
lh /L:1 echo loaded high
loadhigh echo loaded higher
vol
echo x > t.txt
truename t.txt
