// A program run in a pseudo-terminal, as a user runs it in a terminal
// window: keys are typed into it, and what the terminal shows is read
// through a terminal emulator (libvterm), never by matching escape bytes.
#ifndef ZARVEL_TESTS_SUPPORT_TERMINAL_H
#define ZARVEL_TESTS_SUPPORT_TERMINAL_H

#include <sys/types.h>
#include <termios.h>

#include <string>

#include "tests/support/program.h"

struct VTerm;

class TerminalRun {
 public:
  // Starts `p` with the terminal as its controlling terminal and as its
  // standard input, output and error.
  explicit TerminalRun(const ProgramRun& p, int rows = 25, int cols = 80);
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;
  ~TerminalRun();  // a program still running is killed

  void type(const std::string& keys);
  // Whether the screen shows `text` within `timeout_ms`.
  bool shows(const std::string& text, int timeout_ms);
  // The screen's rows, each without its trailing blanks, one a line.
  std::string screen() const;
  // Whether the program ended within `timeout_ms`; then its wait status.
  bool wait(int timeout_ms);
  int status() const { return status_; }
  pid_t pid() const { return pid_; }
  // The terminal's modes as they were before the program started, and
  // are now.
  bool modes_as_before() const;

 private:
  void pump(int timeout_ms);

  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  int rows_, cols_;
  VTerm* vt_ = nullptr;
  struct termios before_ = {};
};

#endif  // ZARVEL_TESTS_SUPPORT_TERMINAL_H
