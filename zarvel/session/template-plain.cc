// Plain variant: standard output only into the output pipe, and always
// exit code 0.
#include "zarvel/session/template.h"

const char Batch_line1[] = "@echo off\n";
const char Batch_line2[] = "%s > %s\n";
const char Batch_line3[] = "echo 0 > %s\n";
const int Batch_reports_code = 0;
