// The keeper of a warm engine: the parent of its DOSBox, which ends with
// it, and the one that removes the engine's directory once DOSBox has
// ended, however it ended.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/host.h"
#include "vdm/dosbox/boot.h"
#include "vdm/dosbox/plan.h"
#include "vdm/dosbox/pool.h"
#include "vdm/dosbox/wire.h"

extern char** environ;

namespace {

volatile sig_atomic_t keeper_stop = 0;
void on_keeper_signal(int) { keeper_stop = 1; }

// Written whole or not at all: a reader never sees half of it.
bool write_file_atomically(const std::string& path, const std::string& text) {
  std::string temp = path + ".new";
  return write_whole_file(temp, text) && ::rename(temp.c_str(), path.c_str()) == 0;
}

// DOSBox's environment, as the run that made the engine gave it to us.
std::vector<std::string> dosbox_env() {
  const std::string preload = "ZARVEL_ENGINE_PRELOAD=";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string var = *e;
    if (var.compare(0, preload.size(), preload) == 0)
      var = "LD_PRELOAD=" + var.substr(preload.size());
    env.push_back(var);
  }
  env.push_back(std::string(wire::kListenVar) + "=" + std::to_string(wire::kSocketFd));
  env.push_back(std::string(wire::kKeeperVar) + "=" + std::to_string(::getpid()));
  return env;
}

}  // namespace

int engine_keeper_main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::string dir = argv[2];
  // Not a child of the run that started it, which must not wait for it;
  // runs find the keeper by the file written here.
  pid_t child = ::fork();
  if (child != 0) {
    if (child > 0) write_file_atomically(dir + "/keeper", std::to_string(child));
    ::_exit(child < 0 ? 1 : 0);
  }
  // Nothing of that run's stays open here (a pipe's reader would wait)
  // but the engine's socket; nor its current directory, which an idle
  // engine would keep busy.
  ::syscall(SYS_close_range, wire::kSocketFd + 1u, ~0u, 0u);
  if (::chdir(dir.c_str()) != 0) ::_exit(1);
  struct sigaction sa = {};
  sa.sa_handler = on_keeper_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::sigaction(sig, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  std::string error;
  pid_t dosbox = start_dosbox(argv[3], dir, dosbox_env(), wire::kSocketFd, &error);
  // Once DOSBox has ended, nothing listens: a run connecting is refused.
  ::close(wire::kSocketFd);
  write_file_atomically(dir + "/pid", std::to_string(dosbox > 0 ? dosbox : 0));
  if (dosbox > 0) {
    Fd pidfd = pidfd_open(dosbox);
    for (;;) {
      if (keeper_stop) pidfd_kill(pidfd, SIGKILL);
      int status;
      pid_t got = ::waitpid(dosbox, &status, 0);
      if (got == dosbox || (got < 0 && errno != EINTR)) break;
    }
  }
  write_file_atomically(dir + "/pid", "0");
  remove_tree(dir);
  return 0;
}
