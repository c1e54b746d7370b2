// Carrying out command lines and batch files.
#ifndef ZARVEL_PLATFORM_VDM_PROCESSOR_H
#define ZARVEL_PLATFORM_VDM_PROCESSOR_H

#include <string>

#include "platform/vdm/shell.h"

// One command line: its commands joined by '|', each with its
// redirections in place only while it runs. Sets shell.errorlevel.
void run_line(Shell& shell, const std::string& line);

// A batch file, with `args` as %1 and on. With `call` it returns to the
// batch that called it; without, it takes the place of the current batch.
void run_batch(Shell& shell, const std::string& path, const std::string& name,
               const std::string& args, bool call);

#endif  // ZARVEL_PLATFORM_VDM_PROCESSOR_H
