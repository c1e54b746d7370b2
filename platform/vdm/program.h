// Starting a host program and waiting for it.
#ifndef ZARVEL_PLATFORM_VDM_PROGRAM_H
#define ZARVEL_PLATFORM_VDM_PROGRAM_H

#include <string>
#include <utility>
#include <vector>

// Starts `path` with `args` (argv[0] first) and the default SIGPIPE
// disposition (the processor ignores it). `env` is its environment, or
// null for the processor's own; each (from, to) of `handles` puts
// descriptor `from` in place as `to`. Returns the pid, or -1 with *error.
int start_program(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::string>* env,
                  const std::vector<std::pair<int, int>>& handles, std::string* error);

// Runs `path` with `args` on the current standard handles and returns its
// exit status; a program ended by signal N gives 128 + N. Returns -1 with
// *error set when it cannot be started.
int run_program(const std::string& path, const std::vector<std::string>& args, std::string* error);

// Waits for a child; the exit code as run_program gives it.
int wait_for(int pid);

#endif  // ZARVEL_PLATFORM_VDM_PROGRAM_H
