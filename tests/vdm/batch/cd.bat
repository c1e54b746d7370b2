@echo off
rem expect-exit: 1
mkdir sub
cd sub
echo in sub > marker.txt
cd..
type sub\marker.txt
cd nowhere
echo bad cd: %?
cd \
cd
cd sub
cd
cd \
