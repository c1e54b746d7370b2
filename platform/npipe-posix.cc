// Named pipes as FIFOs in the process's run directory.
//
// The server end keeps the FIFO open for reading, without blocking, from
// creation on, so a client's open never waits and the first writer is seen
// by poll(). The run directory is the process's own, so a name is taken
// only by this process's own pipes.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/hostpath.h"
#include "platform/no_destroy.h"
#include "platform/os2.h"
#include "platform/posix.h"

namespace {

// How often a wait looks whether the sessions it depends on have ended.
constexpr int kSessionCheckMs = 100;

struct Pipe {
  int dir_fd = -1;
  std::string fifo;  // name inside the run directory
  int read_fd = -1;
  bool connected = false;
  std::atomic<bool> nowait{false};  // DosSetNPHState: reads do not wait
  Pipe() = default;
  Pipe& operator=(const Pipe& o) {
    dir_fd = o.dir_fd;
    fifo = o.fifo;
    read_fd = o.read_fd;
    connected = o.connected;
    nowait = o.nowait.load();
    return *this;
  }
};

// A process has a handful of pipes: a fixed table keeps each entry in
// place, and a read finds its pipe without taking the lock (an entry is
// complete before the count that makes it visible grows).
constexpr size_t kMaxPipes = 64;

struct PipeTable {
  std::mutex mutex;  // for creating pipes
  Pipe pipes[kMaxPipes];
  std::atomic<size_t> count{0};
};

// Constructed before main; pipes are made only once main runs.
NoDestroy<PipeTable> pipe_table;

PipeTable& table() { return *pipe_table; }

bool name_taken(const std::string& fifo) {
  PipeTable& t = table();
  for (size_t i = 0; i < t.count.load(); ++i) {
    if (t.pipes[i].fifo == fifo) return true;
  }
  return false;
}

APIRET make_fifo(int dir_fd, const std::string& fifo, int* read_fd) {
  if (::mkfifoat(dir_fd, fifo.c_str(), 0600) != 0) return error_from_errno(errno);
  int fd = ::openat(dir_fd, fifo.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlinkat(dir_fd, fifo.c_str(), 0);
    return error_from_errno(errno);
  }
  *read_fd = fd;
  return NO_ERROR;
}

bool lookup(HPIPE handle, Pipe** pipe) {
  PipeTable& t = table();
  if (handle == 0 || handle > t.count.load(std::memory_order_acquire)) return false;
  *pipe = &t.pipes[handle - 1];
  return true;
}

// True once `fd` has seen a writer: data to read, or a writer that came
// and went (Linux reports POLLHUP only after a writer has been there).
bool wait_readable(int fd, int timeout_ms) {
  struct pollfd pfd = {fd, POLLIN, 0};
  int n;
  do {
    n = ::poll(&pfd, 1, timeout_ms);
  } while (n < 0 && errno == EINTR);
  return n > 0 && (pfd.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool sessions_gone() {
  if (!any_session_started() || !all_sessions_ended()) return false;
  end_ended_sessions();
  return true;
}

// Looks whether the sessions have ended, at most once every
// kSessionCheckMs whichever thread asks.
void check_sessions_soon() {
  static std::atomic<long long> last_check_ms{0};
  long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  long long last = last_check_ms.load();
  if (now - last < kSessionCheckMs || !last_check_ms.compare_exchange_strong(last, now)) return;
  sessions_gone();
}

// While data flows, a look now and then ends what is left of a session
// whose processor has gone. The clock is read only every so many reads.
void check_sessions_now_and_then() {
  thread_local unsigned reads = 0;
  if (++reads % 1024 != 0) return;
  check_sessions_soon();
}

}  // namespace

APIRET DosCreateNPipe(PCSZ name, PHPIPE pipe, ULONG open_mode, ULONG pipe_mode, ULONG, ULONG,
                      ULONG) {
  std::string fifo;
  if (name == nullptr || !is_pipe_name(name, &fifo)) return ERROR_PATH_NOT_FOUND;
  // FIFOs carry bytes one way, to one reader: other modes are not offered.
  if ((open_mode & 3) > NP_ACCESS_DUPLEX ||
      (pipe_mode & (NP_TYPE_MESSAGE | NP_READMODE_MESSAGE | NP_NOWAIT)) != 0)
    return ERROR_INVALID_PARAMETER;
  Pipe p;
  p.fifo = fifo;
  std::string dir;
  APIRET rc = open_run_dir(&p.dir_fd, &dir);
  if (rc != NO_ERROR) return rc;
  PipeTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (name_taken(fifo)) return ERROR_PIPE_BUSY;
  size_t n = t.count.load();
  if (n == kMaxPipes) return ERROR_OUT_OF_STRUCTURES;
  rc = make_fifo(p.dir_fd, fifo, &p.read_fd);
  if (rc != NO_ERROR) {
    note_failure("cannot make the pipe " + dir + "/" + fifo);
    return rc;
  }
  t.pipes[n] = p;
  t.count.store(n + 1, std::memory_order_release);
  *pipe = static_cast<HPIPE>(n + 1);
  return NO_ERROR;
}

APIRET DosConnectNPipe(HPIPE handle) {
  Pipe* p;
  if (!lookup(handle, &p)) return ERROR_INVALID_HANDLE;
  if (p->read_fd < 0) {
    p->read_fd =
        ::openat(p->dir_fd, p->fifo.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (p->read_fd < 0) return error_from_errno(errno);
  }
  for (;;) {
    if (wait_readable(p->read_fd, kSessionCheckMs)) break;
    // A session that has ended will never open the pipe; one last look
    // covers a client that came just before the end.
    if (sessions_gone() && !wait_readable(p->read_fd, 0)) return ERROR_BROKEN_PIPE;
  }
  p->connected = true;
  return NO_ERROR;
}

APIRET DosDisConnectNPipe(HPIPE handle) {
  Pipe* p;
  if (!lookup(handle, &p)) return ERROR_INVALID_HANDLE;
  // The FIFO stays; a writer still holding it open now gets EPIPE, as a
  // pipe's client does when its server has disconnected.
  if (p->read_fd >= 0) ::close(p->read_fd);
  p->read_fd = -1;
  p->connected = false;
  return NO_ERROR;
}

APIRET DosSetNPHState(HPIPE handle, ULONG state) {
  Pipe* p;
  if (!lookup(handle, &p)) return ERROR_INVALID_HANDLE;
  if ((state & NP_READMODE_MESSAGE) != 0) return ERROR_INVALID_PARAMETER;
  p->nowait.store((state & NP_NOWAIT) != 0, std::memory_order_relaxed);
  return NO_ERROR;
}

APIRET DosRead(HFILE handle, PVOID buffer, ULONG length, PULONG actual) {
  *actual = 0;
  Pipe* p;
  if (!lookup(handle, &p)) return ERROR_INVALID_HANDLE;
  if (!p->connected || p->read_fd < 0) return ERROR_PIPE_NOT_CONNECTED;
  check_sessions_now_and_then();
  for (;;) {
    // The system call itself: no thread of this process is ever cancelled,
    // and read()'s cancellation bookkeeping is a tenth of a relay's work.
    ssize_t n = ::syscall(SYS_read, p->read_fd, buffer, length);
    if (n >= 0) {
      *actual = static_cast<ULONG>(n);  // 0: every writer has closed
      return NO_ERROR;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return error_from_errno(errno);
    if (p->nowait.load(std::memory_order_relaxed)) return ERROR_NO_DATA;
    // No data yet. Once the sessions have ended, their programs are ended
    // too, and whatever still holds the pipe (a program that left the
    // session) has nothing more to say to this run. A trickle of data that
    // never lets the wait time out still gets the look now and then.
    check_sessions_soon();
    if (!wait_readable(p->read_fd, kSessionCheckMs) && sessions_gone() &&
        !wait_readable(p->read_fd, 0))
      return NO_ERROR;
  }
}
