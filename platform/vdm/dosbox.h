// DOS programs (.COM and .EXE) run in DOSBox.
#ifndef ZARVEL_PLATFORM_VDM_DOSBOX_H
#define ZARVEL_PLATFORM_VDM_DOSBOX_H

#include <string>

#include "platform/vdm/shell.h"

// Runs the DOS program at `path` (typed as `word`) with `tail` as its
// command tail, on the current standard handles: its output comes out on
// standard output while it runs, its standard error with it when standard
// error is the same file, and its exit code is returned. A session without
// a keyboard gives it an empty input. 124: the DOS_TIME_LIMIT ran out;
// 255: DOSBox ended without an exit code; 1: DOSBox is not installed.
int run_dos_program(const Shell& shell, const std::string& path, const std::string& word,
                    const std::string& tail);

#endif  // ZARVEL_PLATFORM_VDM_DOSBOX_H
