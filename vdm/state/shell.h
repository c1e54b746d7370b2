// The state of one DOS command processor: its exit code so far, the echo
// state, and the batch files it is carrying out.
#ifndef ZARVEL_VDM_STATE_SHELL_H
#define ZARVEL_VDM_STATE_SHELL_H

#include <string>
#include <vector>

#include "vdm/state/settings.h"
#include "vdm/state/variables.h"

struct Batch {
  std::string path;                 // the host file, read a line at a time
  long long next = 0;               // the offset of the next line in it
  std::vector<std::string> params;  // %0 (the name) and its arguments
  std::string tail;                 // the arguments as typed, for %*
  size_t shift = 0;                 // how far SHIFT has moved %0..%9
};

// What the session's own plumbing was started with, read once as it
// starts: nothing a batch file SETs reaches it (SET ZARVEL_PIPE_DIR=...
// changes the DOS environment, not where the session's pipes are).
struct SessionContext {
  DosSettings settings;  // the DOS settings, the environment's added
  std::string pipe_dir;  // $ZARVEL_PIPE_DIR: the run's pipes and DOS runs
  std::string dosbox;    // $ZARVEL_DOSBOX: another DOSBox; empty: the PATH's
  // $PATH (or /usr/bin:/bin): host programs and DOSBox are found along it,
  // and host programs get it; the DOS PATH a batch file sets is another.
  std::string host_path;
  std::string cache;     // $XDG_CACHE_HOME or ~/.cache: for engines, when the pipe
                         // directory cannot hold them
  bool invisible = false;  // $ZARVEL_INVISIBLE: no DOSBox window
  bool display = false;    // $DISPLAY was set
  // $ZARVEL_SCREEN_WITH_OUTPUT: zarvel's output and error are one file, so
  // a DOS program's screen goes with its output, in its order.
  bool screen_with_output = false;
  // $ZARVEL_OUTPUT_TERMINAL: zarvel's output, which the session's reaches
  // through a pipe, is a terminal.
  bool output_terminal = false;
};

struct Shell {
  SessionContext session;
  int errorlevel = 0;
  bool echo_on = true;
  std::vector<Batch> batches;  // innermost last; CALL pushes
  bool exiting = false;        // EXIT: leave every batch and the processor
  int depth = 0;               // commands started by commands (CALL, IF)
  bool in_for = false;         // a FOR is running its command
  bool ctty_nul = false;       // CTTY NUL: the console is dropped
  unsigned chains = 0;         // batch files that took another's place
  int console_in = 0;          // the session's own keyboard and screen,
  int console_out = 1;         // whatever a line redirects
  int console_err = 2;
  Environment environment;  // what SET shows and changes (variables.h)
  // Variables set with SET or PATH in this session: DOS programs, which
  // run in an environment of DOSBox's, get these too.
  std::vector<std::string> dos_variables;
};

// Notes that `name` was set (or, with `set` false, removed) by the session.
void note_dos_variable(Shell& shell, const std::string& name, bool set);

#endif  // ZARVEL_VDM_STATE_SHELL_H
