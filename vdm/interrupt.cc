#include "vdm/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A fixed table, so that the handler can read it: 0 is a free slot, a
// program's pid is stored as it is and a processor's negated, so that a
// slot's kind is never seen apart from its pid.
constexpr int kMaxChildren = 256;
std::atomic<pid_t> children[kMaxChildren];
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
  for (std::atomic<pid_t>& child : children) {
    pid_t entry = child.load();
    if (entry != 0) ::kill(entry < 0 ? -entry : entry, signal_for(entry));
  }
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
}

bool interrupted() { return caught != 0; }

bool note_child(pid_t pid, ChildKind kind) {
  pid_t entry = kind == ChildKind::kProcessor ? -pid : pid;
  bool noted = false;
  for (std::atomic<pid_t>& child : children) {
    pid_t expected = 0;
    if (child.compare_exchange_strong(expected, entry)) {
      noted = true;
      break;
    }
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
  for (std::atomic<pid_t>& child : children) {
    for (pid_t entry : {pid, -pid}) {
      pid_t expected = entry;
      if (child.compare_exchange_strong(expected, 0)) return;
    }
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
  for (std::atomic<pid_t>& child : children) child = 0;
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
