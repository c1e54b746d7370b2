/*
 * Follows a running program through a pipe on its standard output, while its standard error
 * collects in a temporary file. read_until and wait both append to out_, so text that wait took
 * off the pipe can still be found later. A negative status_ means the child has not been reaped;
 * the destructor then kills and reaps it. The process helpers search /proc by command line
 * instead, so they also find processes that are not children of the test.
 */
#include "tests/support/live.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long long ms_left(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

}  // namespace

LiveRun::LiveRun(const ProgramRun& p) {
  int fds[2];
  // dup2 clears close-on-exec on descriptor 1, so that copy is the program's one hold on the pipe.
  // An inherited read end would keep the pipe open after close_output().
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  char name[] = "/tmp/zarvel-live-XXXXXX";
  int err = ::mkstemp(name);
  err_path_ = name;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], 1);
    ::dup2(err, 2);
    exec_program(p);
  }
  ::close(fds[1]);
  ::close(err);
  out_fd_ = fds[0];
}

LiveRun::~LiveRun() {
  if (status_ < 0 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (!err_path_.empty()) ::unlink(err_path_.c_str());
}

bool LiveRun::read_until(const std::string& text, int timeout_ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out_.find(text) == std::string::npos) {
    long long left = ms_left(deadline);
    if (left <= 0 || out_fd_ < 0) return false;
    struct pollfd pfd = {out_fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the loop, where the deadline decides.
    if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n <= 0) return out_.find(text) != std::string::npos;
    out_.append(buf, static_cast<size_t>(n));
  }
  return true;
}

void LiveRun::close_output() {
  if (out_fd_ >= 0) ::close(out_fd_);
  // With -1 the destructor does not close it again, and wait() stops draining.
  out_fd_ = -1;
}

bool LiveRun::wait(int timeout_ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Keep reading, so a writer is never held up by a full pipe.
    if (out_fd_ >= 0) {
      char buf[4096];
      // Non-blocking for this drain alone: otherwise the read after the last byte would block
      // while the program lives, past the deadline.
      int flags = ::fcntl(out_fd_, F_GETFL);
      ::fcntl(out_fd_, F_SETFL, flags | O_NONBLOCK);
      ssize_t n;
      while ((n = ::read(out_fd_, buf, sizeof buf)) > 0) out_.append(buf, static_cast<size_t>(n));
      ::fcntl(out_fd_, F_SETFL, flags);
    }
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + signal_;
      return true;
    }
    if (ms_left(deadline) <= 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string LiveRun::err() const { return read_file(err_path_); }

bool process_with(const std::string& marker) { return processes_with(marker) > 0; }

std::string processes_listed(const std::string& marker) {
  std::string listing;
  processes_with(marker, 0, &listing);
  return listing;
}

int processes_with(const std::string& marker, int sig, std::string* listing) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  int found = 0;
  while (struct dirent* e = ::readdir(proc)) {
    std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_file("/proc/" + pid + "/stat");
    // The name in parentheses may itself hold spaces or ')', so fields are counted from the last
    // one. In "42 (a) b) S 7 1" the state S is two past it and the parent 7 starts four past it. A
    // process that has gone since readdir reads as empty and is skipped.
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z') continue;
    std::string cmdline = read_file("/proc/" + pid + "/cmdline");
    // Arguments are separated by NUL; as spaces, they let a marker span several of them.
    for (char& c : cmdline) {
      if (c == '\0') c = ' ';
    }
    if (cmdline.find(marker) == std::string::npos) continue;
    ++found;
    if (listing != nullptr)
      *listing += pid + " " + stat.substr(paren + 2, 1) + " ppid " +
                  stat.substr(paren + 4, stat.find(' ', paren + 4) - paren - 4) + ": " + cmdline +
                  "\n";
    if (sig != 0) ::kill(std::atoi(pid.c_str()), sig);
  }
  ::closedir(proc);
  return found;
}

bool eventually(const std::function<bool()>& done, int timeout_ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition is tried before the clock, so a timeout of 0 still checks once.
  while (!done()) {
    if (ms_left(deadline) <= 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
