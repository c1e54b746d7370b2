// What running a planned DOS program asks of the layer below it: an
// engine found, made and run in, or a DOSBox of the run's own. The host's
// layer (host_dos_layer) does it with DOSBox and the user's engines; unit
// tests put a fake in its place that scripts the answers, as the OS/2
// services have theirs.
#ifndef ZARVEL_VDM_DOSBOX_LAYER_H
#define ZARVEL_VDM_DOSBOX_LAYER_H

#include <string>

#include "platform/host.h"
#include "vdm/dosbox/engine.h"
#include "vdm/dosbox/plan.h"
#include "vdm/dosbox/pool.h"

class DosLayer {
 public:
  virtual ~DosLayer() = default;
  // pool.h: connect_engine and make_engine.
  virtual EngineFound connect_engine(const DosRequest& request, Fd* channel, std::string* why) = 0;
  // *hold: closed once the run that made it has ended, when it boots.
  virtual bool make_engine(const DosRequest& request, Fd* hold, std::string* why) = 0;
  // warm.h: false when the engine ended before it took the run.
  virtual bool run_warm(const DosRequest& request, const DosPlan& plan, Fd channel, int* code,
                        std::string* error) = 0;
  // cold.h.
  virtual int run_cold(const DosRequest& request, const DosPlan& plan, std::string* error) = 0;
  // Whether the session has been interrupted (interrupt.h).
  virtual bool interrupted() = 0;
  // A line on the session's screen.
  virtual void say(const DosRequest& request, const std::string& line) = 0;

  bool said_no_engine = false;  // the session has been told its runs go cold
};

// The layer of this host: DOSBox, the user's engines, the session's screen.
DosLayer& host_dos_layer();

// Runs a planned program: in an engine when the settings want one and one
// takes it, else cold; the program's exit code, with *error for the
// processor to report. The one retry policy: an engine may end (idle,
// stopped) between being found and taking the run, and the next is tried,
// as nothing of the run has run, three at most. With none of its
// configuration the layer makes one for later runs and this run goes
// cold, as it does while one boots; a run that goes cold because none
// can be made says why, once in a session (a reason of none, as for what
// was removed meanwhile, is not said). Interrupted before it went
// cold, it ends without running.
int run_planned(DosLayer& layer, const DosRequest& request, const DosPlan& plan,
                std::string* error);

#endif  // ZARVEL_VDM_DOSBOX_LAYER_H
