// The keeper of a warm engine: the parent of its DOSBox, which ends with
// it, and the one that removes the engine's directory once DOSBox has
// ended, however it ended.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "vdm/dosbox/boot.h"
#include "vdm/dosbox/files.h"
#include "vdm/dosbox/pool.h"
#include "vdm/dosbox/wire.h"

extern char** environ;

namespace {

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

// How long DOSBox may take to be ready for runs; many booting at once on
// a small machine take seconds, one that takes this long never will.
constexpr int kBootLimitMs = 60000;

// Whether the events read from `notify` say that the directory is going:
// itself, its configuration or its socket (a directory is removed file by
// file; while the keeper is in it, it is not deleted itself).
bool directory_gone(int notify) {
  alignas(struct inotify_event) char buf[4096];
  ssize_t n = ::read(notify, buf, sizeof buf);
  for (ssize_t at = 0; at < n;) {
    const auto* e = reinterpret_cast<const struct inotify_event*>(buf + at);
    if ((e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) return true;
    if (e->len > 0 &&
        (std::strcmp(e->name, "ctl") == 0 || std::strcmp(e->name, "dosbox.conf") == 0))
      return true;
    at += static_cast<ssize_t>(sizeof *e + e->len);
  }
  return false;
}

// The signals that ask the keeper to stop: blocked from its start, and
// read from a descriptor among the others it waits on, so that one that
// comes at any moment wakes the wait.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  return set;
}

// Whether a stop signal is waiting on `signals`.
bool asked_to_stop(int signals) {
  struct signalfd_siginfo info;
  return ::read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

// Waits until the run that made the engine has ended (the other end of
// wire::kBootAfterFd is closed), a quarter of a second at most; a wait cut
// short only boots it sooner.
void boot_after_the_run() {
  struct pollfd after = {wire::kBootAfterFd, POLLIN, 0};
  ::poll(&after, 1, wire::kBootAfterMostMs);
  ::close(wire::kBootAfterFd);
}

// Waits for DOSBox to end, ending it when the keeper is asked to stop,
// when the engine's directory goes, or when it does not become ready.
void keep(const std::string& dir, pid_t dosbox, const Fd& notify, const Fd& signals) {
  Fd pidfd = pidfd_open(dosbox);
  auto boot_end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBootLimitMs);
  bool ready = false, stop = false;
  for (;;) {
    ready = ready || engine_state(dir) == EngineState::kReady;
    bool gone = notify.ok() && directory_gone(notify.get());
    stop = asked_to_stop(signals.get()) || stop;
    if (stop || gone || (!ready && std::chrono::steady_clock::now() > boot_end))
      pidfd_kill(pidfd, SIGKILL);
    struct pollfd fds[3] = {
        {pidfd.get(), POLLIN, 0}, {signals.get(), POLLIN, 0}, {notify.get(), POLLIN, 0}};
    ::poll(fds, notify.ok() ? 3 : 2, ready ? -1 : 1000);
    int status;
    pid_t got = ::waitpid(dosbox, &status, WNOHANG);
    if (got == dosbox || (got < 0 && errno != EINTR)) return;
  }
}

// Ends what is left of the engine's group (its forkers and standbys end
// with it, by the signals their parents' ends send them) and waits, a
// second at most, until none is left.
void end_group(pid_t group) {
  ::kill(-group, SIGKILL);
  for (int waited = 0; waited < 1000 && ::kill(-group, 0) == 0; ++waited) ::usleep(1000);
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
  // but the engine's socket and the pipe it boots after; nor its current
  // directory, which an idle engine would keep busy.
  ::syscall(SYS_close_range, wire::kBootAfterFd + 1u, ~0u, 0u);
  if (::chdir(dir.c_str()) != 0) ::_exit(1);
  // DOSBox starts with no signal blocked (spawn_program clears the mask).
  sigset_t stops = stop_signals();
  ::sigprocmask(SIG_BLOCK, &stops, nullptr);
  Fd signals(::signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK));
  if (!signals.ok()) ::_exit(1);
  ::signal(SIGPIPE, SIG_IGN);
  // What DOSBox leaves (its forkers, their standbys) is the keeper's to
  // reap, at once: PID 1 may take a second, and until then each is still
  // in the engine's group.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::signal(SIGCHLD, SIG_IGN);
  // DOSBox watches its directory once it waits for runs; until then the
  // keeper does: a DOSBox whose directory went while it booted would never
  // reach its agent, and nobody could find it to end it.
  Fd notify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (notify.ok())
    ::inotify_add_watch(notify.get(), ".",
                        IN_DELETE_SELF | IN_MOVE_SELF | IN_DELETE | IN_MOVED_FROM);
  boot_after_the_run();
  if (::access("dosbox.conf", F_OK) != 0) ::_exit(1);  // gone already
  std::string error;
  // In a group of its own, which its forkers and standbys share: the
  // directory goes once all of them have, so that nothing of the engine is
  // left when --stop-engines returns. A standby that takes a run leaves
  // the group, and the run goes on.
  pid_t dosbox = start_dosbox(argv[3], dir, dosbox_env(), wire::kSocketFd, &error, true);
  // Once DOSBox has ended, nothing listens: a run connecting is refused.
  ::close(wire::kSocketFd);
  write_file_atomically(dir + "/pid", std::to_string(dosbox > 0 ? dosbox : 0));
  if (dosbox > 0) {
    keep(dir, dosbox, notify, signals);
    end_group(dosbox);
  }
  // Closing a watch takes a while; done before the directory goes, as a
  // keeper whose directory is gone is taken for one that has ended.
  notify.reset();
  write_file_atomically(dir + "/pid", "0");
  remove_tree(dir);
  return 0;
}
