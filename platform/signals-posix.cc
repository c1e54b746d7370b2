// The process's signal thread.
//
// No handler does a signal's work: the ending signals, SIGTSTP and SIGCONT
// are blocked in every thread (DosCreateThread starts each with them
// blocked), SIGTTIN and SIGTTOU are passed on by a handler that does
// nothing else (pass_terminal_stops_to), and one thread of their own
// waits for them all and acts, with no limit on what it may call. An
// ending signal asks the sessions to end and then waits for the grace
// (exitlist-posix.cc); a stop stops the sessions and then the process,
// and the continue after it resumes them (session-posix.cc).
//
// The signals are held from the exit list's first routine on, and the
// thread starts once the first session's reaper is forked: a thread in
// the process during that fork made the fork's copy-on-write faults
// interrupts between processors, about 0.3 ms of every run.
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/posix.h"

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

bool is_stop(int sig) { return sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU; }

long long now_ms() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

void* signal_loop(void*) {
  pass_terminal_stops_to(::gettid());
  sigset_t set = loop_signals();
  sigaddset(&set, SIGTTIN);
  sigaddset(&set, SIGTTOU);
  long long grace_end_ms = -1;  // once an ending signal came
  for (;;) {
    int sig;
    if (grace_end_ms < 0) {
      sig = ::sigwaitinfo(&set, nullptr);
    } else {
      long long left = grace_end_ms - now_ms();
      if (left <= 0) end_process_now();
      struct timespec wait = {static_cast<time_t>(left / 1000), (left % 1000) * 1000000L};
      sig = ::sigtimedwait(&set, nullptr, &wait);
    }
    if (sig <= 0) continue;  // EINTR, or the grace is over: looked at above
    if (is_stop(sig)) {
      stop_sessions();
      ::kill(::getpid(), SIGSTOP);
      wait_for_continue();
      signal_session_groups(SIGCONT);
    } else if (sig == SIGCONT) {
      signal_session_groups(SIGCONT);
    } else if (grace_end_ms >= 0) {
      end_process_now();  // a second interrupt
    } else {
      grace_end_ms = now_ms() + 1000LL * begin_ending(sig);
    }
  }
  return nullptr;
}

std::atomic<bool> thread_started{false};

}  // namespace

sigset_t loop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGCONT);
  return set;
}

void hold_loop_signals() {
  sigset_t set = loop_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int held_ending_signal() {
  if (thread_started) return 0;
  sigset_t held;
  if (::sigpending(&held) != 0) return 0;
  for (int sig : kEndingSignals) {
    if (sigismember(&held, sig) == 1) return sig;
  }
  return 0;
}

void start_signal_thread() {
  static std::once_flag once;
  std::call_once(once, [] {
    hold_loop_signals();
    sigset_t set = loop_signals();
    pthread_t thread;
    bool started = create_signal_thread(&thread, signal_loop);
    // Without it the signals would wait for nothing: they end the
    // process by default instead.
    if (!started)
      ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    else
      thread_started = true;
  });
}
