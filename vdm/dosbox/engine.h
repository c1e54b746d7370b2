// DOS programs (.COM and .EXE) run in DOSBox.
#ifndef ZARVEL_VDM_DOSBOX_ENGINE_H
#define ZARVEL_VDM_DOSBOX_ENGINE_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vdm/state/settings.h"

// Everything one run of a DOS program needs; the engine reads nothing
// else of the session or the environment.
struct DosRequest {
  std::string program;  // host path of the .COM or .EXE
  std::string word;     // the name as typed, for messages
  std::string tail;     // the command tail
  // The program's environment, in order (see environment.h).
  std::vector<std::pair<std::string, std::string>> variables;
  DosSettings settings;                // the session's DOS settings
  std::string dosbox;                  // the DOSBox executable; empty when none is found
  std::string dosbox_named;            // what ZARVEL_DOSBOX named, for the message
  std::string preload;                 // the object preloaded into it; empty: none
  std::string run_base;                // the directory that gets the run's own directory
  std::string pipe_dir;                // the session's pipe directory, named; empty: none
  std::string cache;                   // the user's cache directory (pool.h); empty: none
  std::map<char, std::string> drives;  // the session's drives, as DOS sees them
  char current_drive = 'C';            // the session's current drive
  bool window = false;                 // show DOSBox's window
  bool visible = false;                // a seen session (zarvel -v)
  bool merge_error = false;            // the program's standard error goes with its output
  bool screen_with_output = false;     // its screen too: both end in one file
  int input = 0;                       // descriptor of its input; -1: a keyboard, nothing saved
  int keyboard = -1;                   // the terminal that types into it; -1: none
  bool output_is_terminal = false;     // its output goes to a terminal: a console to it
  int output = 1;                      // descriptor its output is copied to
  int error = 2;                       // and its standard error, when not with it
  int screen = 2;                      // the session's screen (zarvel's standard error)
};

// Runs the program, copying its output to the request's output while it
// runs, and returns its exit code. 124: the DOS_TIME_LIMIT ran out; 255:
// DOSBox ended without an exit code; 126: DOSBox is missing or cannot be
// started, or the program cannot be given to it.
int run_dos_request(const DosRequest& request);

#endif  // ZARVEL_VDM_DOSBOX_ENGINE_H
