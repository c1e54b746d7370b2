#include "vdm/run/interrupt.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/host.h"
#include "vdm/console/screen.h"
#include "vdm/console/terminal.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A fixed table, so that the handler can read it: 0 is a free slot, a
// program's pid is stored as it is and a processor's negated, so that a
// slot's kind is never seen apart from its pid. Beside each, its pidfd
// plus one: a signal goes through that, so that none reaches a process
// that took the pid of a child reaped a moment before it was forgotten.
// The pidfd is set before the pid and cleared after it.
constexpr int kMaxChildren = 256;
std::atomic<pid_t> children[kMaxChildren];
std::atomic<int> child_fds[kMaxChildren];

// Only what a signal handler may do.
void signal_child(int slot, int sig) {
  pid_t entry = children[slot].load();
  if (entry == 0) return;
  int fd = child_fds[slot].load() - 1;
  if (fd >= 0)
    ::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0);
  else
    ::kill(entry < 0 ? -entry : entry, sig);  // no pidfd: it is not reaped yet
}
// DOS runs (a cold DOSBox, a warm engine's fork), by their pidfds: an
// interrupt sends them no signal, as their runner gives the program DOS's
// Ctrl-Break and its grace first; a stop stops them. A warm run is no child
// of ours, and its pid may be another process's as soon as it ends: its
// pidfd never is. A slot holds the pidfd plus one; 0 is a free slot.
constexpr int kMaxDosRuns = 16;
std::atomic<int> dos_runs[kMaxDosRuns];

// Only what a signal handler may do.
void signal_dos_runs(int sig) {
  for (std::atomic<int>& run : dos_runs) {
    int entry = run.load();
    if (entry > 0) ::syscall(SYS_pidfd_send_signal, entry - 1, sig, nullptr, 0);
  }
}
volatile sig_atomic_t caught = 0;
// The processor leads a session of its own, as zarvel starts it: then its
// process group is its session, and everything in it goes with it.
bool leads_session = false;

int signal_for(pid_t entry) { return entry < 0 ? SIGTERM : SIGKILL; }

void on_signal(int sig) {
  caught = sig;
  if (leads_session) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, nullptr);
    ::kill(0, SIGTERM);  // the programs' own children too
  }
  for (int slot = 0; slot < kMaxChildren; ++slot) {
    pid_t entry = children[slot].load();
    if (entry != 0) signal_child(slot, signal_for(entry));
  }
}

// Job control. zarvel, stopped (Ctrl-Z), sends SIGTSTP to the processor
// that leads its session. That session's process group has no parent in
// the terminal's session, so the kernel drops a stop signal's default
// action there: each processor stops what it runs itself. A pipeline's
// processors first, each its own, and each is waited for; then the
// programs, as a warm DOS run is no member of the group; then, from the
// leader, the whole group with it. SIGCONT to the group resumes them, and
// each processor its programs.
std::atomic<long long> stopped_total_ms{0};

void continue_programs() {
  for (int slot = 0; slot < kMaxChildren; ++slot) {
    if (children[slot].load() > 0) signal_child(slot, SIGCONT);
  }
  signal_dos_runs(SIGCONT);
}

void on_stop(int) {
  int saved = errno;
  for (int slot = 0; slot < kMaxChildren; ++slot) {
    if (children[slot].load() < 0) signal_child(slot, SIGTSTP);
  }
  for (std::atomic<pid_t>& child : children) {
    pid_t entry = child.load();
    struct timespec tick = {0, 5000000};
    for (int i = 0; entry < 0 && i < 200 && !child_stopped_or_ended(-entry); ++i)
      ::nanosleep(&tick, nullptr);
  }
  for (int slot = 0; slot < kMaxChildren; ++slot) {
    if (children[slot].load() > 0) signal_child(slot, SIGSTOP);
  }
  signal_dos_runs(SIGSTOP);
  keyboard_stopped();
  screen_stopped();
  struct timespec before, after;
  ::clock_gettime(CLOCK_MONOTONIC, &before);
  // Stopped and continued by zarvel while this ran (it waits for us only
  // so long): the continue is pending, and stopping now would outlast it.
  sigset_t pending;
  bool continued = ::sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
  if (!continued) {
    if (leads_session)
      ::kill(0, SIGSTOP);
    else
      ::raise(SIGSTOP);
  }
  ::clock_gettime(CLOCK_MONOTONIC, &after);  // resumed
  stopped_total_ms +=
      (after.tv_sec - before.tv_sec) * 1000LL + (after.tv_nsec - before.tv_nsec) / 1000000;
  // The programs go on too, here as well as in SIGCONT's handler: a signal
  // that comes while a handler runs may be held back (ThreadSanitizer's
  // runtime holds it until its next call); a second SIGCONT does nothing.
  keyboard_resumed();
  screen_resumed();
  continue_programs();
  errno = saved;
}

void on_continue(int) {
  int saved = errno;
  keyboard_resumed();
  screen_resumed();
  continue_programs();
  errno = saved;
}

void end_child_now(pid_t pid, ChildKind kind) {
  ::kill(pid, kind == ChildKind::kProcessor ? SIGTERM : SIGKILL);
}

}  // namespace

void install_interrupt_handlers() {
  leads_session = ::getsid(0) == ::getpid();
  struct sigaction sa = {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a wait for a child returns, and the loop looks again.
  for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
  // A stop runs whole, and the resume after it.
  struct sigaction stop = {};
  stop.sa_handler = on_stop;
  sigemptyset(&stop.sa_mask);
  sigaddset(&stop.sa_mask, SIGCONT);
  stop.sa_flags = SA_RESTART;
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) ::sigaction(sig, &stop, nullptr);
  struct sigaction resume = {};
  resume.sa_handler = on_continue;
  sigemptyset(&resume.sa_mask);
  resume.sa_flags = SA_RESTART;
  ::sigaction(SIGCONT, &resume, nullptr);
}

bool interrupted() { return caught != 0; }

int poll_unless_interrupted(struct pollfd* fds, nfds_t count, int ms) {
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : kSignals) sigaddset(&block, sig);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  int ready = -1;
  int error = EINTR;
  if (!interrupted()) {
    struct timespec limit = {ms / 1000, (ms % 1000) * 1000000L};
    ready = ::ppoll(fds, count, ms < 0 ? nullptr : &limit, &old);
    error = errno;
  }
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return ready;
}

long long stopped_ms() { return stopped_total_ms.load(); }

bool note_dos_run(int pidfd) {
  if (pidfd < 0) return false;
  for (std::atomic<int>& run : dos_runs) {
    int expected = 0;
    if (run.compare_exchange_strong(expected, pidfd + 1)) return true;
  }
  return false;  // its runner still ends it: no signal is lost
}

void forget_dos_run(int pidfd) {
  if (pidfd < 0) return;
  for (std::atomic<int>& run : dos_runs) {
    int expected = pidfd + 1;
    if (run.compare_exchange_strong(expected, 0)) return;
  }
}

bool note_child(pid_t pid, ChildKind kind) {
  pid_t entry = kind == ChildKind::kProcessor ? -pid : pid;
  bool noted = false;
  for (int slot = 0; slot < kMaxChildren && !noted; ++slot) {
    if (children[slot].load() != 0 || child_fds[slot].load() != 0) continue;
    child_fds[slot] = pidfd_open(pid).release() + 1;
    children[slot] = entry;
    noted = true;
  }
  if (!noted) {
    static const char kFull[] =
        "zarvel-vdm: too many programs at once: an interrupt may not end them all\r\n";
    ssize_t ignored = ::write(2, kFull, sizeof kFull - 1);
    (void)ignored;
  }
  // A signal that came while the child was being started.
  if (interrupted()) end_child_now(pid, kind);
  return noted;
}

void forget_child(pid_t pid) {
  for (int slot = 0; slot < kMaxChildren; ++slot) {
    pid_t entry = children[slot].load();
    if (entry != pid && entry != -pid) continue;
    children[slot] = 0;
    int fd = child_fds[slot].exchange(0) - 1;
    if (fd >= 0) ::close(fd);
    return;
  }
}

int signal_for_child(pid_t pid) {
  for (const std::atomic<pid_t>& child : children) {
    pid_t entry = child.load();
    if (entry == pid || entry == -pid) return signal_for(entry);
  }
  return 0;
}

void forget_all_children() {
  leads_session = false;  // a pipeline's stage; its parent leads
  for (int slot = 0; slot < kMaxChildren; ++slot) {
    children[slot] = 0;
    int fd = child_fds[slot].exchange(0) - 1;
    if (fd >= 0) ::close(fd);
  }
  for (std::atomic<int>& run : dos_runs) run = 0;
}

void end_if_interrupted() {
  int sig = caught;
  if (sig == 0) return;
  struct sigaction sa = {};
  sa.sa_handler = SIG_DFL;
  ::sigaction(sig, &sa, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}
