/*
 * Starts a host program as a child, waits for it and reduces the way it ended to one number.
 * start_program notes the child so that a signal can reach it and wait_for takes the note back, so
 * each started pid needs its wait.
 */
#include "vdm/run/program.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "platform/host.h"
#include "vdm/run/interrupt.h"
#include "vdm/run/lookup.h"


int exit_code_of_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kExitNoCode;
}

// 256 becomes 0, and -1 becomes 255.
int exit_status_of(int errorlevel) { return errorlevel & 0xFF; }

int wait_for(int pid) {
  int status;
  int got;
  // EINTR only restarts the wait, so an interrupted processor still collects its child, which
  // stays noted until then.
  while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  forget_child(pid);
  return got < 0 ? kExitNoCode : exit_code_of_status(status);
}

namespace {

// The session's environment with the host's PATH, not the DOS one.
Environment host_environment(Environment env, const std::string& host_path) {
  // env is a copy, so the session keeps its DOS PATH.
  env_set(&env, "PATH", host_path);
  return env;
}

}  // namespace

int start_program(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::string>& env,
                  const std::vector<std::pair<int, int>>& handles, std::string* error) {
  Spawn request;
  request.path = path;
  request.args = args;
  request.env = &env;
  request.handles = handles;
  pid_t pid;
  int err = spawn_program(request, &pid);
  if (err != 0) {
    *error = std::strerror(err);
    return -1;
  }
  note_child(pid, ChildKind::kProgram);
  return pid;
}

int run_program(const std::string& path, const std::vector<std::string>& args,
                const Environment& env, const std::string& host_path, std::string* error) {
  int pid = start_program(path, args, host_environment(env, host_path), {}, error);
  return pid < 0 ? -1 : wait_for(pid);
}
