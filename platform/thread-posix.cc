// Threads on POSIX threads.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/no_destroy.h"
#include "platform/os2.h"
#include "platform/posix.h"

namespace {

// The smallest stack a thread gets: the host's own minimum is too small
// for the run-time (and sanitizers) under a thread that blocks in calls.
constexpr size_t kMinStack = 64 * 1024;

struct ThreadStart {
  PFNTHREAD entry;
  ULONG param;
};

std::mutex threads_mutex;
std::map<TID, pthread_t>& threads() {
  static NoDestroy<std::map<TID, pthread_t>> object;
  return *object;
}
TID next_tid = 2;  // thread 1 is the process's first thread

// Where DosExit(EXIT_THREAD) leaves a thread of ours: straight back here.
// Like OS/2's, it ends the thread at once, with no unwinding; unwinding
// (pthread_exit) would also cost a static program a sort of all its
// unwind tables the first time, about a millisecond.
thread_local std::jmp_buf* exit_point = nullptr;

void run_entry(PFNTHREAD entry, ULONG param) {
  std::jmp_buf here;
  if (setjmp(here) == 0) {
    exit_point = &here;
    entry(param);
  }
  exit_point = nullptr;
}

void* run_thread(void* arg) {
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
  run_entry(start->entry, start->param);
  return nullptr;
}

bool find_thread(TID tid, pthread_t* thread) {
  std::lock_guard<std::mutex> lock(threads_mutex);
  auto it = threads().find(tid);
  if (it == threads().end()) return false;
  *thread = it->second;
  return true;
}

void forget_thread(TID tid) {
  std::lock_guard<std::mutex> lock(threads_mutex);
  threads().erase(tid);
}

}  // namespace

APIRET DosCreateThread(PTID tid, PFNTHREAD entry, ULONG param, ULONG flags, ULONG stack_size) {
  if ((flags & CREATE_SUSPENDED) != 0) return ERROR_INVALID_PARAMETER;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::max<size_t>(stack_size, kMinStack));
  auto start = std::make_unique<ThreadStart>(ThreadStart{entry, param});
  std::lock_guard<std::mutex> lock(threads_mutex);
  // The signal thread's signals are never taken by another, whenever it
  // starts.
  sigset_t taken = loop_signals(), before;
  pthread_sigmask(SIG_BLOCK, &taken, &before);
  pthread_t thread;
  int err = pthread_create(&thread, &attr, run_thread, start.get());
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attr);
  if (err != 0) return error_from_errno(err);
  start.release();  // the thread owns it now
  *tid = next_tid++;
  threads()[*tid] = thread;
  return NO_ERROR;
}

APIRET DosWaitThread(PTID tid, ULONG option) {
  pthread_t thread;
  if (!find_thread(*tid, &thread)) return ERROR_INVALID_THREADID;
  int err =
      option == DCWW_NOWAIT ? pthread_tryjoin_np(thread, nullptr) : pthread_join(thread, nullptr);
  if (err == EBUSY) return ERROR_THREAD_NOT_TERMINATED;
  if (err != 0) return error_from_errno(err);
  forget_thread(*tid);
  return NO_ERROR;
}

void DosExit(ULONG action, ULONG result) {
  if (action == EXIT_THREAD && exit_point != nullptr) std::longjmp(*exit_point, 1);
  // Ending the first thread ends the process, as on OS/2.
  if (action == EXIT_THREAD && ::gettid() != ::getpid()) pthread_exit(nullptr);
  std::exit(static_cast<int>(result));
}
