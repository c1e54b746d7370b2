// Warm engines: DOSBoxes of the user's that stay after a run and take the
// next, so that a DOS program starts in about a millisecond instead of a
// DOSBox start. Each engine lives in a private directory under the user's
// pipe directory ("engines/"), which is its drive Y:, and runs AGENT.COM
// (agent.S). A keeper process (zarvel-vdm --engine-keeper) starts its
// DOSBox, ends it after its idle time and removes the directory once
// DOSBox has ended, however it ended. One run at a time has an engine: it
// holds the engine's lock (flock) from the choice to the end of its run,
// and a run that cannot have one runs cold.
#ifndef ZARVEL_VDM_DOSBOX_POOL_H
#define ZARVEL_VDM_DOSBOX_POOL_H

#include <sys/types.h>

#include <string>

#include "vdm/dosbox/config.h"
#include "vdm/dosbox/engine.h"

// A locked engine whose agent waits for this run's request.
class Engine {
 public:
  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // Marks the engine used now and lets the next run have it.
  ~Engine();

  std::string dir;      // drive Y:
  std::string control;  // Y:\ENGINE: the agent's files and the engine's own
  int lock = -1;        // holds the engine's flock
  int request = -1;     // the write end of the agent's request FIFO
  int pidfd = -1;       // its DOSBox, readable once that has ended

  // Ends the engine's DOSBox (its keeper then removes the rest).
  void retire();
  // Lets go of it without marking it used.
  void give_up();
};

// An engine for this request: an idle one of the same configuration, else
// a new one when the user has fewer than DOS_ENGINES (an idle engine of
// another configuration is retired to make room). False when none can be
// had: engines are off, the pipe directory cannot hold them, or all are
// busy; the run then goes cold.
bool acquire_engine(const DosRequest& request, const DosSettings& settings, Engine* engine);

// zarvel-vdm --engine-keeper DIR IDLE_SECONDS DOSBOX: the keeper's life.
int engine_keeper_main(int argc, char** argv);

// zarvel-vdm --engines: lists the user's engines; --stop-engines ends
// them all and waits until they are gone. Exit statuses as a command's.
int list_engines();
int stop_engines();

#endif  // ZARVEL_VDM_DOSBOX_POOL_H
