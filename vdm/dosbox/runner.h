// A planned run in a DOSBox that has taken it (wire.h), in either form: a
// cold run's own DOSBox (cold.h) or a fork of a warm engine (warm.h). Both
// send the same request, wait for the same start and relay through the
// same loop.
#ifndef ZARVEL_VDM_DOSBOX_RUNNER_H
#define ZARVEL_VDM_DOSBOX_RUNNER_H

#include <sys/types.h>

#include <string>

#include "platform/host.h"
#include "vdm/dosbox/config.h"
#include "vdm/dosbox/engine.h"
#include "vdm/dosbox/plan.h"

struct Run {
  Fd channel;            // the run's socket: its start, its end
  pid_t pid = -1;        // the DOSBox process of the run
  Fd pidfd;              // readable once it has ended
  bool child = false;    // a child of ours, to be waited for
  int status = -1;       // its wait status, once a child of ours ended
  std::string code_text;  // what the program's end said of its exit code (Y:\RC)
  char temp_full = 0;    // its drive Y: filled: 'B' to its bound, 'S' its storage
  int cycles = 0;        // a cold run's speed at its end, when DOSBox measured one
  ~Run() { end(true); }  // a run still going is ended
  // Its process is done with: killed first when `kill`.
  void end(bool kill);
};

// Sends the plan's request; false when the other side is gone.
bool send_request(const Run& run, const DosPlan& plan);

// Waits at most `start_ms` for the run to take the request, then relays
// its output to the request's until it ends: the program's exit code, or
// 124, 141 or 255 with *error set (empty when an interrupt ended it,
// which the processor does not report). *gone, and no code, when it ended
// before it took the request: nothing of it ran.
int run_to_end(Run* run, int start_ms, const DosPlan& plan, const DosRequest& request,
               const DosSettings& settings, std::string* error, bool* gone);

#endif  // ZARVEL_VDM_DOSBOX_RUNNER_H
