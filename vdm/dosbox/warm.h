// A DOS program's run in a warm engine (pool.h).
#ifndef ZARVEL_VDM_DOSBOX_WARM_H
#define ZARVEL_VDM_DOSBOX_WARM_H

#include "vdm/dosbox/config.h"
#include "vdm/dosbox/engine.h"

// Runs the request in a warm engine and sets *code as a cold run would;
// false when no engine can be had (a session with a window, DOS_ENGINE=
// COLD, or all busy), and the run is to go cold.
bool run_warm(const DosRequest& request, const DosSettings& settings, int* code);

#endif  // ZARVEL_VDM_DOSBOX_WARM_H
