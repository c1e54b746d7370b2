// Starting a host program and waiting for it.
#ifndef ZARVEL_PLATFORM_VDM_PROGRAM_H
#define ZARVEL_PLATFORM_VDM_PROGRAM_H

#include <string>
#include <vector>

// Runs `path` with `args` (argv[0] first) on the current standard handles
// and returns its exit status; a program ended by signal N gives 128 + N.
// Returns -1 with *error set when it cannot be started.
int run_program(const std::string& path, const std::vector<std::string>& args,
                std::string* error);

// Waits for a child; the exit code as run_program gives it.
int wait_for(int pid);

#endif  // ZARVEL_PLATFORM_VDM_PROGRAM_H
