// A real program run that a test watches while it runs: its standard
// output is a pipe the test reads, and the test may signal it.
#ifndef ZARVEL_TESTS_SUPPORT_LIVE_H
#define ZARVEL_TESTS_SUPPORT_LIVE_H

#include <sys/types.h>

#include <functional>
#include <string>

#include "tests/support/program.h"

class LiveRun {
 public:
  // Starts `p` (its `input` as standard input); standard error goes to a
  // file, read by err().
  explicit LiveRun(const ProgramRun& p);
  ~LiveRun();
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  pid_t pid() const { return pid_; }
  // Reads standard output until it holds `text` or `timeout_ms` pass;
  // true when it came. What was read is kept in out().
  bool read_until(const std::string& text, int timeout_ms);
  // Closes the test's end of standard output, as `head` does once it has
  // what it wants.
  void close_output();
  // Waits for the end, at most `timeout_ms`; true when it ended. status()
  // is then the exit status or 128 + the signal, signal() the signal.
  bool wait(int timeout_ms);
  int status() const { return status_; }
  int signal() const { return signal_; }
  const std::string& out() const { return out_; }
  std::string err() const;

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string err_path_;
  std::string out_;
  int status_ = -1;
  int signal_ = 0;
};

// Whether a live (not zombie) process has `marker` in its command line.
bool process_with(const std::string& marker);
// How many live processes have it; each is sent `sig` unless that is 0,
// and described in *listing when that is given.
int processes_with(const std::string& marker, int sig = 0, std::string* listing = nullptr);
// The live processes that have it, one line each (pid, state, parent,
// command line), so a failure says which process was left.
std::string processes_listed(const std::string& marker);

// Waits, at most `timeout_ms`, until `done()` holds; true when it did.
bool eventually(const std::function<bool()>& done, int timeout_ms);

#endif  // ZARVEL_TESTS_SUPPORT_LIVE_H
