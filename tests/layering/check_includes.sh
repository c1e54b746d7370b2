#!/bin/sh
# What each part of the source may include, as the design has it:
# - the program's logic (zarvel/) is written against
#   the OS/2 services and run-time alone: the C++ library, its own headers,
#   platform/os2.h and platform/crt.h; no POSIX header, nothing of
#   zarvel-vdm's;
# - zarvel-vdm (vdm/) is a host program: no OS/2 header, nothing of the
#   program's; of the platform only the host helpers;
# - the platform (platform/) serves the program: nothing of it or of
#   zarvel-vdm's.
# Usage: check_includes.sh SOURCE_DIR
set -u
cd "$1" || exit 2
failed=0

# refuse DIRS PATTERN WHY: no include line of a file in DIRS matches.
refuse() {
  dirs=$1 pattern=$2 why=$3
  # shellcheck disable=SC2086
  found=$(grep -rnE --include='*.cc' --include='*.h' "^[[:space:]]*#[[:space:]]*include[[:space:]]*$pattern" $dirs)
  if [ -n "$found" ]; then
    printf '%s:\n%s\n' "$why" "$found"
    failed=1
  fi
}

logic="zarvel"
refuse "$logic" '<[^>]*\.h>' "the logic includes a POSIX or C header"
refuse "$logic" '"vdm/' "the logic includes zarvel-vdm's"
refuse "$logic" '"platform/(([^oc]|o[^s]|c[^r])[^"]*|os2[^.][^"]*|crt[^.][^"]*)"' \
  "the logic includes the platform beyond os2.h and crt.h"
refuse vdm '"platform/(os2|crt|posix|no_destroy)\.h"' "zarvel-vdm includes an OS/2 or platform-internal header"
refuse vdm '"zarvel/' "zarvel-vdm includes the program's"
refuse platform '"(zarvel|vdm)/' "the platform includes what it serves"
# zarvel-vdm's own parts build on each other one way: what every part
# uses (base/) includes only its own; the session's state (state/) nothing
# that reads or runs a line; the internal commands nothing of the DOS
# layer; the DOS layer (dosbox/) nothing that reads a line or runs one
# but the interrupt's state and the exit codes.
refuse vdm/base '"vdm/(state|read|run|console|commands|dosbox)/' "base/ includes more than base/"
refuse vdm/state '"vdm/(read|run|console|commands|dosbox)/' "the session's state includes what reads or runs a line"
refuse vdm/commands '"vdm/dosbox/' "an internal command includes the DOS layer"
refuse vdm/dosbox '"vdm/(read|commands)/|"vdm/run/(processor|lookup|program|redirect)\.h"' \
  "the DOS layer includes what reads or runs a line"
# The engines' side (the pool, the keeper, the boot and the engine
# commands) knows nothing of one run's plan.
refuse "vdm/dosbox/pool.cc vdm/dosbox/keeper vdm/dosbox/boot.cc vdm/dosbox/engines.cc" \
  '"vdm/dosbox/(plan|runner|cold|warm)\.h"' "the engines' side includes a run's plan or runner"
# The object preloaded into DOSBox (dosbox/inside/) has nothing of
# zarvel-vdm's but the wire: only its own headers and wire.h.
found=$(grep -rnE '^#include "' vdm/dosbox/inside |
  grep -vE '"vdm/dosbox/(wire|inside/[a-z]+)\.h"')
if [ -n "$found" ]; then
  printf 'the preloaded object includes more than wire.h and its own headers:\n%s\n' "$found"
  failed=1
fi
exit $failed
