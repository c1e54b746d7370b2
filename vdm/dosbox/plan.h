// One run of a DOS program as it is planned before DOSBox is asked: its
// directory with everything the run reads, and the request the agent is
// given. Computed once, the same for a cold run and a warm one.
//
// The run's directory (zarvel-dos-XXXXXX in the session's run directory):
//
//   path        what it is
//   Y/          drive Y:, the program's TEMP: MERGE.EXE, MERGE.TXT,
//               IN (its input, read from the descriptor sent with the
//               request), SCR (the FIFO of what it shows on its screen,
//               when that is captured), SCV (the FIFO of the screen's
//               view, when a terminal draws it; the run takes it away
//               before the program starts), OUT (the FIFO of its output), ERR (its
//               standard error when that has a file of its own), RC (where
//               MERGE.EXE writes the exit code, held in DOSBox's memory and
//               sent back with the run's end), KEYWAIT (made when it waited
//               for a key); at most DOS_TEMP_SIZE megabytes in all
//   C, D, X...  links to the host directories of the run's other drives;
//               the agent mounts them by these names, so no host name
//               is ever in what DOSBox is told
//   boot/       a cold run's DOSBox (boot.h): what a warm engine's
//               directory holds for all its runs
#ifndef ZARVEL_VDM_DOSBOX_PLAN_H
#define ZARVEL_VDM_DOSBOX_PLAN_H

#include <string>

#include "platform/host.h"
#include "vdm/console/terminfo.h"
#include "vdm/dosbox/config.h"
#include "vdm/dosbox/engine.h"

// The run's directory, removed with all it holds at the end.
class RunDir {
 public:
  RunDir() = default;
  RunDir(const RunDir&) = delete;
  RunDir& operator=(const RunDir&) = delete;
  ~RunDir();
  bool make(const std::string& base);
  const std::string& path() const { return path_; }
  // A file on drive Y:.
  std::string y(const std::string& name) const { return path_ + "/Y/" + name; }

 private:
  std::string path_;
};

struct DosPlan {
  RunDir dir;
  std::string agent_request;  // what the agent reads from Y:\ZARVEL.REQ
  Fd out;                     // the output FIFO, open for reading
  Fd screen;                  // the screen's own FIFO; invalid: none
  bool screen_captured = false;  // MERGE.EXE captures the screen
  Fd view;                    // the view's FIFO (wire.h); invalid: none
  TerminalCaps view_caps;     // what draws the view in the terminal
  int input = -1;             // sent with the request: what Y:\IN reads
  int keyboard = -1;          // or instead: the terminal that types into it
  bool window = false;        // DOSBox's window has the keyboard
};

// What becomes of what the program puts on its screen: nothing; a FIFO of
// its own, relayed to the session's screen; or the output's own FIFO
// (Y:\SCR a link to Y:\OUT), when both go to one file, so that screen
// and output come in the program's order, never a line torn.
enum class ScreenPlan { kNone, kOwn, kWithOutput };

// Whether the screen is also drawn in a terminal: never; once the program
// draws its screen (the terminal's alternate screen, cell by cell); or
// from the start.
enum class ScreenView { kNone, kDrawn, kFull };

// Plans the run: false with *error and *code (126: the program cannot be
// given to DOSBox; 255: the run's files cannot be made) when it cannot be.
bool plan_run(const DosRequest& request, ScreenPlan screen, ScreenView view, DosPlan* plan,
              std::string* error, int* code);

// The request's bytes for the wire: the run's directory and the agent's.
std::string request_message(const DosPlan& plan);

#endif  // ZARVEL_VDM_DOSBOX_PLAN_H
