// Replaceable parameters and environment variables in batch lines.
#ifndef ZARVEL_VDM_READ_EXPAND_H
#define ZARVEL_VDM_READ_EXPAND_H

#include <string>

#include "vdm/state/shell.h"

// %0 to %9 (after SHIFT), %* (all arguments), %NAME% (from the
// environment, any case), %% (one percent sign), %? (the previous
// command's exit code). A '%' that starts none of these is dropped, as
// DOS drops it.
std::string expand_batch_line(const std::string& line, const Batch& batch, int errorlevel,
                              const Environment& env);

#endif  // ZARVEL_VDM_READ_EXPAND_H
