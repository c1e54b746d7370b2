// The environment a DOS program gets: what the session has, within what
// DOS can hold.
#ifndef ZARVEL_VDM_DOSBOX_ENVIRONMENT_H
#define ZARVEL_VDM_DOSBOX_ENVIRONMENT_H

#include <string>
#include <utility>
#include <vector>

#include "vdm/state/variables.h"

using Variables = std::vector<std::pair<std::string, std::string>>;

// The variables for a DOS program, in order: those the session SET (as
// `session_set` names them, with their values in `environment`, the
// session's), then TEMP and TMP on the run's own drive
// unless the session set them, then those of the host's that the
// settings pass (`passed`, DOS_HOST_VARIABLES), as `environment` has them, and DOS can take: names of
// letters, digits and '_' (upper-cased), values of printable ASCII
// without '<', '>' or '|', each NAME=value at most 123 characters, up to
// the room left in DOS's small environment, and none of the host's own
// (PATH, HOME, TERM, LC_*, XDG_*, ...). No other host variable: the same
// sources and settings build the same bytes on any host.
Variables dos_environment(const std::vector<std::string>& session_set,
                          const Environment& environment, const std::vector<std::string>& passed);

#endif  // ZARVEL_VDM_DOSBOX_ENVIRONMENT_H
