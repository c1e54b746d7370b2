// What the OS/2 C run-time sets up before main and does at exit, done for
// this host: text-mode standard output and error with the run-time's
// buffering, write errors instead of SIGPIPE, the exit-status rule, and
// the end of the process (the exit list, the run directory, a signal that
// is ending it).
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "platform/crt.h"
#include "platform/posix.h"

namespace {

constexpr size_t kStreamBuffer = 5120;

// glibc picks its own size for a buffer it allocates, so these are ours.
char stdout_buffer[kStreamBuffer];
char stderr_buffer[kStreamBuffer];

// On a terminal each output call shows when it returns; elsewhere output
// collects in blocks.
void set_buffering(std::FILE* stream, int fd) {
  if (::isatty(fd))
    std::setvbuf(stream, nullptr, _IONBF, 0);
  else
    std::setvbuf(stream, fd == 1 ? stdout_buffer : stderr_buffer, _IOFBF, kStreamBuffer);
}

std::FILE* text_stream(int fd) {
  std::FILE* stream = open_fd_stream(fd, true, false, "w");
  if (stream != nullptr) set_buffering(stream, fd);
  return stream;
}

bool stdout_was_closed = false;

// A closed standard handle would be taken by the next file opened, and a
// DOS command's output or a message would land in it.
void open_closed_handles() {
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    if (fd == 1) stdout_was_closed = true;
    int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd >= 0 && null_fd != fd) {
      ::dup2(null_fd, fd);
      ::close(null_fd);
    }
  }
}

// A status outside 0 to 255 reaches the system as 255; a signal that is
// ending the process ends it now, everything written out. Registered
// first, so it runs after every other exit handler.
void apply_exit_rule(int status, void*) {
  int sig = signal_ending_process();
  if (sig != 0) {
    std::fflush(nullptr);
    die_by_signal(sig);
  }
  if (status >= 0 && status <= 255) return;
  std::fflush(nullptr);
  ::_exit(255);
}

__attribute__((constructor)) void start_run_time() {
  open_closed_handles();
  ::on_exit(apply_exit_rule, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  std::fflush(stdout);
  std::fflush(stderr);
  if (std::FILE* out = text_stream(1)) stdout = out;
  if (std::FILE* err = text_stream(2)) stderr = err;
}

}  // namespace

namespace crt {

int setmode(std::FILE* stream, int mode) {
  if (mode != O_TEXT && mode != O_BINARY) return -1;
  if (stream == stdout && stdout_was_closed) {
    note_failure("standard output is closed");
    return -1;
  }
  return set_stream_text(stream, mode == O_TEXT);
}

}  // namespace crt
