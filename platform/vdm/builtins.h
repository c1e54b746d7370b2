// The internal commands, one table row per name.
#ifndef ZARVEL_PLATFORM_VDM_BUILTINS_H
#define ZARVEL_PLATFORM_VDM_BUILTINS_H

#include <cstddef>
#include <string>

#include "platform/vdm/shell.h"

// A handler gets the text after the command's name and returns 0 for
// success or the exit code of its failure.
using BuiltinHandler = int (*)(Shell& shell, const std::string& tail);

struct Builtin {
  const char* name;
  BuiltinHandler handler;
  // Flow commands (IF, CALL, GOTO, EXIT, ...) manage the exit code
  // themselves; for the others a failure becomes the exit code and a
  // success leaves it as it was, as DOS leaves ERRORLEVEL.
  bool flow;
};

// The row for a name in any case, or null.
const Builtin* find_builtin(const std::string& name);

// The handlers that live in their own files: DIR, and the table of the
// commands that work on files.
int builtin_dir(Shell& shell, const std::string& tail);
extern const Builtin kFileBuiltins[];
extern const size_t kFileBuiltinCount;

// Carries out one command without redirections: an internal command, a
// batch file or a host program. Defined with the processor's main loop.
void run_simple(Shell& shell, const std::string& text, bool call = false);

#endif  // ZARVEL_PLATFORM_VDM_BUILTINS_H
