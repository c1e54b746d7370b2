/*
 * Maps command names to their handlers. A caller looks up a row by name, calls its handler with
 * the rest of the line, and uses the flow flag to decide what to do with the exit code.
 */
#include "vdm/commands/commands.h"

#include <strings.h>

namespace {

// Other names for a command, such as CD and CHDIR, are rows that share a handler; their flow flags
// must agree.
const InternalCommand kCommands[] = {
    {"BREAK", do_break, false},
    {"CALL", do_call, true},
    {"CD", do_cd, false},
    {"CHDIR", do_cd, false},
    {"CLS", do_cls, false},
    {"COPY", do_copy, false},
    {"CTTY", do_ctty, false},
    {"DEL", do_del, false},
    {"DIR", do_dir, false},
    {"ECHO", do_echo, false},
    {"ERASE", do_del, false},
    {"EXIT", do_exit, true},
    {"FOR", do_for, true},
    {"GOTO", do_goto, true},
    {"IF", do_if, true},
    {"LH", do_loadhigh, true},
    {"LOADHIGH", do_loadhigh, true},
    {"MD", do_md, false},
    {"MKDIR", do_md, false},
    {"PATH", do_path, false},
    {"PAUSE", do_pause, false},
    {"PROMPT", do_prompt, false},
    {"RD", do_rd, false},
    {"REM", do_rem, false},
    {"REN", do_ren, false},
    {"RENAME", do_ren, false},
    {"RMDIR", do_rd, false},
    {"SET", do_set, false},
    {"SHIFT", do_shift, true},
    {"TRUENAME", do_truename, false},
    {"TYPE", do_type, false},
    {"VER", do_ver, false},
    {"VERIFY", do_verify, false},
    {"VOL", do_vol, false},
};

}  // namespace

// The row returned lies in the static table, so the pointer stays valid and is not to be freed.
const InternalCommand* find_internal_command(const std::string& name) {
  for (const InternalCommand& c : kCommands) {
    if (strcasecmp(c.name, name.c_str()) == 0) return &c;
  }
  return nullptr;
}
