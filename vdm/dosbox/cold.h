// A run in a DOSBox of its own, booted for it in the run's boot/.
#ifndef ZARVEL_VDM_DOSBOX_COLD_H
#define ZARVEL_VDM_DOSBOX_COLD_H

#include <string>

#include "vdm/dosbox/config.h"
#include "vdm/dosbox/engine.h"
#include "vdm/dosbox/plan.h"

// The program's exit code, or 124, 126, 141 or 255 with *error set.
int run_cold(const DosRequest& request, const DosSettings& settings, const DosPlan& plan,
             std::string* error);

#endif  // ZARVEL_VDM_DOSBOX_COLD_H
