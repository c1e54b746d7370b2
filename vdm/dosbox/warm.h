// A run as a fork of a warm engine (pool.h).
#ifndef ZARVEL_VDM_DOSBOX_WARM_H
#define ZARVEL_VDM_DOSBOX_WARM_H

#include <string>

#include "vdm/dosbox/config.h"
#include "vdm/dosbox/engine.h"
#include "vdm/dosbox/plan.h"

// Runs the plan in an engine and sets *code (and *error) as a cold run
// would; false when no engine could take it (a session with a window,
// DOS_ENGINE=COLD, engines out of reach), and the run is to go cold:
// nothing of it has run then.
bool run_warm(const DosRequest& request, const DosSettings& settings, const DosPlan& plan,
              int* code, std::string* error);

#endif  // ZARVEL_VDM_DOSBOX_WARM_H
