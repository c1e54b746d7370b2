// Replaceable parameters and environment variables in batch lines.
#ifndef ZARVEL_PLATFORM_VDM_EXPAND_H
#define ZARVEL_PLATFORM_VDM_EXPAND_H

#include <string>

#include "platform/vdm/shell.h"

// %0 to %9 (after SHIFT), %* (all arguments), %NAME% (from the
// environment, any case), %% (one percent sign), %? (the previous
// command's exit code). A '%' that starts none of these is dropped, as
// DOS drops it.
std::string expand_batch_line(const std::string& line, const Batch& batch, int errorlevel);

// An environment variable by name, in any case; empty when unset.
std::string lookup_env(const std::string& name, bool* found = nullptr);

#endif  // ZARVEL_PLATFORM_VDM_EXPAND_H
