// The exit list, and what a terminating signal does.
//
// As on OS/2, the exit list's routines run once as the process ends,
// whether it exits or a signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ends it.
// Once a routine is listed, such a signal does not end the process at
// once: the signal thread (signals-posix.cc) ends the sessions the process
// started (SIGTERM to each), so that the program's own waits end and it
// finishes its work, writing out what it has read; the process then ends
// by the same signal, so the shell sees 128+N. A program that has not
// ended a second (and its DOS program's grace) later is ended there and
// then: its sessions killed, its run directory removed.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/crt.h"
#include "platform/no_destroy.h"
#include "platform/os2.h"
#include "platform/posix.h"

namespace {

constexpr unsigned kGraceS = 1;

std::mutex list_mutex;
NoDestroy<std::vector<PFNEXITLIST>> routines;
std::atomic<bool> list_ran{false};
std::atomic<int> ending_signal{0};

void sleep_ms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0) {
  }
}

// The exit list runs before the run directory goes, so that its routines
// still find their files; the reapers are told last.
void end_of_process() {
  // Ended before its signal thread started: a signal held back meanwhile
  // ends the process all the same.
  if (ending_signal == 0) ending_signal = held_ending_signal();
  run_exit_list(ending_signal != 0 ? TC_KILLPROCESS : TC_EXIT);
  // Interrupted, the session may not have put its terminal back.
  if (ending_signal != 0) restore_session_terminal();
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
      if (routines->empty() && !list_ran) hold_loop_signals();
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

int signal_ending_process() { return ending_signal; }

// The first interrupt asks the sessions to end, a DOS program getting
// DOS's Ctrl-Break and its grace to clean up; a second, or the grace over,
// ends them at once.
unsigned begin_ending(int sig) {
  ending_signal = sig;
  signal_session_groups(SIGTERM);
  return kGraceS + session_break_grace_s();
}

void end_process_now() {
  signal_session_groups(SIGKILL);
  restore_session_terminal();
  remove_private_file_now();
  remove_run_dir_now();
  die_by_signal(ending_signal);
}

namespace crt {

bool interrupted() { return ending_signal != 0; }

}  // namespace crt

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
