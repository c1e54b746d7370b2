// Carrying out command lines and batch files.
#ifndef ZARVEL_VDM_RUN_PROCESSOR_H
#define ZARVEL_VDM_RUN_PROCESSOR_H

#include <string>

#include "vdm/state/shell.h"

// One command line: its commands joined by '|', each with its
// redirections in place only while it runs. Sets shell.errorlevel.
void run_line(Shell& shell, const std::string& line);

// Carries out one command without redirections: an internal command, a
// batch file, a DOS program or a host program. With `call` a batch file
// returns to the one that started it.
void run_simple(Shell& shell, const std::string& text, bool call = false);

// A batch file, with `args` as %1 and on. With `call` it returns to the
// batch that called it; without, it takes the place of the current batch.
void run_batch(Shell& shell, const std::string& path, const std::string& name,
               const std::string& args, bool call);

#endif  // ZARVEL_VDM_RUN_PROCESSOR_H
