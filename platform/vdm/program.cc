/*
 * Starts host programs with posix_spawn and turns the way they end into an exit code. run_program
 * joins the two halves, start_program and wait_for, while a caller that needs its own handles or
 * environment uses them separately.
 */
#include "platform/vdm/program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

int wait_for(int pid) {
  int status;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal only interrupts the wait; other errors, such as no such child, give 255.
    if (errno != EINTR) return 255;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

namespace {

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> v;
  // The pointers refer into `strings`, which must outlive the result and stay unchanged.
  for (std::string& s : strings) v.push_back(s.data());
  v.push_back(nullptr);
  return v;
}

}  // namespace

int start_program(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::string>* env,
                  const std::vector<std::pair<int, int>>& handles, std::string* error) {
  std::vector<std::string> arg_copies = args;
  std::vector<std::string> env_copies = env != nullptr ? *env : std::vector<std::string>();
  std::vector<char*> argv = pointers(arg_copies);
  std::vector<char*> envp = pointers(env_copies);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplications run in list order, so a later pair sees the effect of earlier ones.
  for (const auto& [from, to] : handles) posix_spawn_file_actions_adddup2(&actions, from, to);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // An ignored signal stays ignored across exec, so SIGPIPE is reset explicitly.
  posix_spawnattr_setsigdefault(&attr, &pipe_signal);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  int err = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(),
                        env != nullptr ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number instead of setting errno.
  if (err != 0) {
    *error = std::strerror(err);
    return -1;
  }
  return pid;
}

int run_program(const std::string& path, const std::vector<std::string>& args, std::string* error) {
  int pid = start_program(path, args, nullptr, {}, error);
  return pid < 0 ? -1 : wait_for(pid);
}
