#include "vdm/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A fixed table, so that the handler can read it: 0 is a free slot.
constexpr int kMaxChildren = 64;
std::atomic<pid_t> children[kMaxChildren];
std::atomic<bool> processors[kMaxChildren];
volatile sig_atomic_t caught = 0;
// The processor leads a session of its own, as zarvel starts it: then its
// process group is its session, and everything in it goes with it.
bool leads_session = false;

void on_signal(int sig) {
  caught = sig;
  if (leads_session) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ignore, nullptr);
    ::kill(0, SIGTERM);  // the programs' own children too
  }
  for (int i = 0; i < kMaxChildren; ++i) {
    pid_t pid = children[i].load();
    if (pid > 0) ::kill(pid, processors[i].load() ? SIGTERM : SIGKILL);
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

void note_child(pid_t pid, ChildKind kind) {
  for (int i = 0; i < kMaxChildren; ++i) {
    pid_t expected = 0;
    processors[i] = kind == ChildKind::kProcessor;
    if (children[i].compare_exchange_strong(expected, pid)) break;
  }
  // A signal that came while the child was being started.
  if (interrupted()) end_child_now(pid, kind);
}

void forget_child(pid_t pid) {
  for (int i = 0; i < kMaxChildren; ++i) {
    pid_t expected = pid;
    if (children[i].compare_exchange_strong(expected, 0)) return;
  }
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
