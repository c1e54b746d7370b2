@echo off
rem expect-exit: 0
echo first> out.txt
echo second >>out.txt
type out.txt
sort < out.txt
echo to nul > NUL
sh -c "echo err >&2; echo out" >& both.txt
type both.txt
sh -c "echo only-err >&2" > only-out.txt
type only-out.txt
echo piped | tr a-z A-Z
echo a|tr a b|tr b c
type out.txt | sort -r
echo "quoted > not a redirection"
