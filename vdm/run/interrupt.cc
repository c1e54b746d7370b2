#include "vdm/run/interrupt.h"

#include <pthread.h>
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

// A fixed table of atomics, which the signal thread reads while the
// processor's changes it, with no lock: 0 is a free slot, a
// program's pid is stored as it is and a processor's negated, so that a
// slot's kind is never seen apart from its pid. Beside each, its pidfd
// plus one: a signal goes through that, so that none reaches a process
// that took the pid of a child reaped a moment before it was forgotten.
// The pidfd is set before the pid and cleared after it.
constexpr int kMaxChildren = 256;
std::atomic<pid_t> children[kMaxChildren];
std::atomic<int> child_fds[kMaxChildren];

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

void signal_dos_runs(int sig) {
  for (std::atomic<int>& run : dos_runs) {
    int entry = run.load();
    if (entry > 0) ::syscall(SYS_pidfd_send_signal, entry - 1, sig, nullptr, 0);
  }
}
std::atomic<int> caught{0};
// The processor leads a session of its own, as zarvel starts it: then its
// process group is its session, and everything in it goes with it.
std::atomic<bool> leads_session{false};

int signal_for(pid_t entry) { return entry < 0 ? SIGTERM : SIGKILL; }

// The stop signals, blocked in every thread and taken by the loop's.
// SIGTTIN and SIGTTOU are not blocked, but passed on to it
// (pass_terminal_stops_to).
sigset_t taken_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  return set;
}

std::atomic<bool> loop_running{false};
pthread_t loop_thread;
std::atomic<pid_t> loop_tid{0};

// Sent to the loop's thread alone: to end it before a fork, and to pass
// an interrupt on.
int quit_signal() { return SIGRTMIN; }
int interrupt_signal() { return SIGRTMIN + 1; }

// An interrupt is noted in the thread it reaches (the first: the loop's
// takes none), and at once, as the processor's waits must see it before
// they see what it ends: a cold DOSBox in the processor's group gets the
// same SIGTERM from zarvel. No SA_RESTART: the wait it cuts short
// returns, and its loop looks again. The loop's thread does the work.
void note_interrupt(int sig) {
  int saved = errno;
  int none = 0;
  caught.compare_exchange_strong(none, sig);
  pid_t tid = loop_tid.load();
  if (tid > 0) ::syscall(SYS_tgkill, ::getpid(), tid, interrupt_signal());
  errno = saved;
}

std::atomic<bool> group_ended{false};

void end_children() {
  // The group's SIGTERM reaches this process too, and comes back here.
  if (leads_session && !group_ended.exchange(true)) ::kill(0, SIGTERM);  // their children too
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
  keyboard_resumed();
  screen_resumed();
  for (int slot = 0; slot < kMaxChildren; ++slot) {
    if (children[slot].load() > 0) signal_child(slot, SIGCONT);
  }
  signal_dos_runs(SIGCONT);
}

void stop_all() {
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
  wait_for_continue();
  ::clock_gettime(CLOCK_MONOTONIC, &after);
  stopped_total_ms +=
      (after.tv_sec - before.tv_sec) * 1000LL + (after.tv_nsec - before.tv_nsec) / 1000000;
  continue_programs();
}

void act_on(int sig) {
  if (sig == SIGCONT)
    continue_programs();
  else if (sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU)
    stop_all();
  else if (sig == interrupt_signal())
    end_children();
}

void* signal_loop(void*) {
  loop_tid = static_cast<pid_t>(::gettid());
  pass_terminal_stops_to(loop_tid);
  if (caught != 0) end_children();  // noted before this thread was there
  sigset_t set = taken_signals();
  for (int sig : {SIGTTIN, SIGTTOU, quit_signal(), interrupt_signal()}) sigaddset(&set, sig);
  for (;;) {
    int sig = ::sigwaitinfo(&set, nullptr);
    if (sig == quit_signal()) {
      pass_terminal_stops_to(0);  // held for the thread started next
      return nullptr;
    }
    if (sig > 0) act_on(sig);
  }
}

void start_loop() {
  // The loop's thread takes no handled signal of the processor's (a
  // window's resize among them).
  bool started = create_signal_thread(&loop_thread, signal_loop);
  if (!started) {
    static const char kNoLoop[] = "zarvel-vdm: could not start its signal thread\r\n";
    (void)!::write(2, kNoLoop, sizeof kNoLoop - 1);
    ::_exit(255);
  }
  loop_running = true;
}

// Ends the loop's thread; its signals wait, blocked, until it is started
// again.
void end_loop() {
  loop_tid = 0;
  ::pthread_kill(loop_thread, quit_signal());
  ::pthread_join(loop_thread, nullptr);
  loop_running = false;
}

void end_child_now(pid_t pid, ChildKind kind) {
  ::kill(pid, kind == ChildKind::kProcessor ? SIGTERM : SIGKILL);
}

}  // namespace

void start_signal_loop() {
  leads_session = ::getsid(0) == ::getpid();
  struct sigaction note = {};
  note.sa_handler = note_interrupt;
  sigemptyset(&note.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &note, nullptr);
  sigset_t taken = taken_signals();
  ::pthread_sigmask(SIG_BLOCK, &taken, nullptr);
  start_loop();
}

bool interrupted() { return caught != 0; }

int poll_unless_interrupted(struct pollfd* fds, nfds_t count, int ms) {
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : kSignals) sigaddset(&block, sig);
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  int ready = -1;
  int error = EINTR;
  if (!interrupted()) {
    struct timespec limit = {ms / 1000, (ms % 1000) * 1000000L};
    ready = ::ppoll(fds, count, ms < 0 ? nullptr : &limit, &old);
    error = errno;
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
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
  group_ended = false;
  for (int slot = 0; slot < kMaxChildren; ++slot) {
    children[slot] = 0;
    int fd = child_fds[slot].exchange(0) - 1;
    if (fd >= 0) ::close(fd);
  }
  for (std::atomic<int>& run : dos_runs) run = 0;
}

pid_t fork_processor() {
  // A process forks with one thread only, as a copy that goes on running
  // (not one that execs at once) may then call anything: the loop ends
  // for the fork and starts again on both sides. Its signals wait
  // meanwhile, blocked.
  bool looping = loop_running;
  if (looping) end_loop();
  pid_t pid = ::fork();
  if (pid == 0) forget_all_children();
  if (looping) start_loop();
  return pid;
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
