// The exit list, and what a terminating signal does.
//
// As on OS/2, the exit list's routines run once as the process ends,
// whether it exits or a signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ends it.
// Once a routine is listed, those signals are taken by a thread of the
// layer instead of ending the process at once: it ends the sessions the
// process started, so that the program's own waits end and it finishes its
// work (writing out what it has read); the process then ends by the same
// signal, so the shell sees 128+N. A program that has not ended a second
// later is ended there and then, its exit list run first.
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/crt.h"
#include "platform/no_destroy.h"
#include "platform/os2.h"
#include "platform/posix.h"

namespace {

constexpr int kGraceMs = 1000;

std::mutex list_mutex;
NoDestroy<std::vector<PFNEXITLIST>> routines;
std::atomic<bool> list_ran{false};
std::atomic<int> ending_signal{0};

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
  return set;
}

void sleep_ms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0) {
  }
}

void* take_signals(void*) {
  sigset_t set = ending_signals();
  int sig = 0;
  while (::sigwait(&set, &sig) != 0) {
  }
  ending_signal = sig;
  stop_all_sessions();
  sleep_ms(kGraceMs);
  // Still here: the program is stuck (on a full standard output, say).
  end_process_now(sig);
  return nullptr;
}

void start_signal_thread() {
  sigset_t set = ending_signals();
  // Every thread started from here on blocks them too; only ours waits.
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  pthread_t thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  ::pthread_create(&thread, &attr, take_signals, nullptr);
  pthread_attr_destroy(&attr);
}

// The exit list runs before the run directory goes, so that its routines
// still find their files; the reapers are told last.
void end_of_process() {
  run_exit_list(TC_EXIT);
  remove_run_dir();
  release_reapers();
}

}  // namespace

void register_end_of_process() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(end_of_process); });
}

APIRET DosExitList(ULONG order, PFNEXITLIST routine) {
  std::lock_guard<std::mutex> lock(list_mutex);
  switch (order & 0xFF) {
    case EXLST_ADD:
      if (routine == nullptr) return ERROR_INVALID_PARAMETER;
      if (routines->empty() && !list_ran) start_signal_thread();
      register_end_of_process();
      routines->push_back(routine);
      return NO_ERROR;
    case EXLST_REMOVE:
      for (auto it = routines->begin(); it != routines->end(); ++it) {
        if (*it == routine) {
          routines->erase(it);
          return NO_ERROR;
        }
      }
      return ERROR_INVALID_PARAMETER;
    case EXLST_EXIT:
      // The routine is done; the list goes on once it returns.
      return NO_ERROR;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

APIRET DosSleep(ULONG ms) {
  sleep_ms(static_cast<long>(ms));
  return NO_ERROR;
}

void run_exit_list(ULONG termination) {
  if (list_ran.exchange(true)) return;
  std::vector<PFNEXITLIST> list;
  {
    std::lock_guard<std::mutex> lock(list_mutex);
    list = *routines;
  }
  for (PFNEXITLIST routine : list) routine(termination);
}

int signal_ending_process() { return ending_signal.load(); }

namespace crt {

bool interrupted() { return ending_signal.load() != 0; }

}  // namespace crt

void end_process_now(int sig) {
  run_exit_list(TC_KILLPROCESS);
  remove_run_dir();
  release_reapers();
  die_by_signal(sig);
}

void die_by_signal(int sig) {
  struct sigaction sa = {};
  sa.sa_handler = SIG_DFL;
  ::sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // not reached: the signal ends the process
}
