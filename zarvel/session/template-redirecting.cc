// Redirecting variant: standard output and error into the output pipe, and
// the command's own exit code back.
#include "zarvel/session/template.h"

const char Batch_line1[] = "@echo off\n";
const char Batch_line2[] = "%s >& %s\n";
const char Batch_line3[] = "echo %%? > %s\n";
const int Batch_reports_code = 1;
