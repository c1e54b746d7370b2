@echo off
rem expect-exit: 0
echo hello world
echo.
echo
echo   two leading blanks kept after the first
echo on
echo shown
@echo off
echo 100%% and %%% end %
echo ECHO is %
