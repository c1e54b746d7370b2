// Starting a host program and waiting for it, and the one mapping from the
// ways a command can end to its exit code.
#ifndef ZARVEL_VDM_RUN_PROGRAM_H
#define ZARVEL_VDM_RUN_PROGRAM_H

#include <string>
#include <utility>
#include <vector>

#include "vdm/state/variables.h"

#include "vdm/run/exitcodes.h"

// A child's wait status as an exit code: its exit status, or 128 + N for
// signal N.
int exit_code_of_status(int status);

// An errorlevel as a process's exit status: its low byte, as DOS keeps it.
int exit_status_of(int errorlevel);

// Starts `path` with `args` (argv[0] first) and the default signal
// dispositions (the processor ignores SIGPIPE), in environment `env`;
// each (from, to) of `handles` puts descriptor `from` in place as `to`.
// Returns the pid, or -1 with *error.
int start_program(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::string>& env,
                  const std::vector<std::pair<int, int>>& handles, std::string* error);

// Runs host program `path` with `args` on the current standard handles,
// in the session's environment with the host's PATH (`host_path`) in place
// of the DOS one, and returns its exit code. Returns -1 with *error set
// when it cannot be started.
int run_program(const std::string& path, const std::vector<std::string>& args,
                const Environment& env, const std::string& host_path, std::string* error);

// Waits for a child; its exit code.
int wait_for(int pid);

#endif  // ZARVEL_VDM_RUN_PROGRAM_H
