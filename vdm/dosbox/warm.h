// A run as a fork of a warm engine (pool.h).
#ifndef ZARVEL_VDM_DOSBOX_WARM_H
#define ZARVEL_VDM_DOSBOX_WARM_H

#include <string>

#include "platform/host.h"
#include "vdm/dosbox/config.h"
#include "vdm/dosbox/engine.h"
#include "vdm/dosbox/plan.h"

// Runs the plan in the engine `channel` is connected to and sets *code
// (and *error) as a cold run would; false when the engine ended before it
// took the run (idle, stopped): nothing of the run has run then.
bool run_warm(const DosRequest& request, const DosSettings& settings, const DosPlan& plan,
              Fd channel, int* code, std::string* error);

#endif  // ZARVEL_VDM_DOSBOX_WARM_H
