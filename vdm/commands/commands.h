// The internal commands: one table of {name, handler, flow} rows, one row
// per name, and the handlers, a file per group.
#ifndef ZARVEL_VDM_COMMANDS_COMMANDS_H
#define ZARVEL_VDM_COMMANDS_COMMANDS_H

#include <string>

#include "vdm/state/shell.h"

// A handler gets the text after the command's name and returns 0 for
// success or the exit code of its failure.
using CommandHandler = int (*)(Shell& shell, const std::string& tail);

struct InternalCommand {
  const char* name;
  CommandHandler handler;
  // Flow commands (IF, CALL, GOTO, EXIT, SHIFT) manage the exit code
  // themselves; for the others the dispatcher makes a failure the exit
  // code, and a success leaves it as it was, as DOS leaves ERRORLEVEL.
  bool flow;
};

// The row for a name in any case, or null.
const InternalCommand* find_internal_command(const std::string& name);

// basic.cc: the session's own state and simple output.
int do_echo(Shell& shell, const std::string& tail);
int do_rem(Shell& shell, const std::string& tail);
int do_set(Shell& shell, const std::string& tail);
int do_path(Shell& shell, const std::string& tail);
int do_ver(Shell& shell, const std::string& tail);
int do_cd(Shell& shell, const std::string& tail);
int do_type(Shell& shell, const std::string& tail);
int do_cls(Shell& shell, const std::string& tail);
int do_pause(Shell& shell, const std::string& tail);
int do_prompt(Shell& shell, const std::string& tail);
int do_break(Shell& shell, const std::string& tail);
int do_verify(Shell& shell, const std::string& tail);
int do_ctty(Shell& shell, const std::string& tail);
int do_vol(Shell& shell, const std::string& tail);
int do_truename(Shell& shell, const std::string& tail);

// flow.cc: batch-file flow.
int do_if(Shell& shell, const std::string& tail);
int do_for(Shell& shell, const std::string& tail);
int do_goto(Shell& shell, const std::string& tail);
int do_call(Shell& shell, const std::string& tail);
int do_shift(Shell& shell, const std::string& tail);
int do_exit(Shell& shell, const std::string& tail);
int do_loadhigh(Shell& shell, const std::string& tail);

// dir.cc
int do_dir(Shell& shell, const std::string& tail);

// files.cc: the commands that work on files.
int do_copy(Shell& shell, const std::string& tail);
int do_del(Shell& shell, const std::string& tail);
int do_md(Shell& shell, const std::string& tail);
int do_rd(Shell& shell, const std::string& tail);
int do_ren(Shell& shell, const std::string& tail);

#endif  // ZARVEL_VDM_COMMANDS_COMMANDS_H
