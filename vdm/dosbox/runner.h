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
  Fd channel;          // the run's socket: its start, its end
  pid_t pid = -1;      // the DOSBox process of the run
  Fd pidfd;            // readable once it has ended
  bool child = false;  // a child of ours, to be waited for
  ~Run();              // a run still going is ended
};

// Sends the plan's request; false when the other side is gone.
bool send_request(const Run& run, const DosPlan& plan);

enum class Start {
  kStarted,      // run.pid is the run's
  kGone,         // ended before it took the request: nothing of it ran
  kFailed,       // it could not take the run's directory
  kInterrupted,  // a signal asks us to stop
};
Start wait_for_start(Run* run, int ms);

// Relays the run's output to the request's until it ends; the program's
// exit code, or 124, 141 or 255 with *error set (empty when an interrupt
// ended it, which the processor does not report).
int relay_to_end(Run* run, const DosPlan& plan, const DosRequest& request,
                 const DosSettings& settings, std::string* error);

#endif  // ZARVEL_VDM_DOSBOX_RUNNER_H
