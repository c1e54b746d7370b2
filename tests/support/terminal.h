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

// A terminal emulator's screen, fed the bytes a program writes.
class VirtualTerminal {
 public:
  VirtualTerminal(int rows, int cols);
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;
  ~VirtualTerminal();

  void feed(const char* data, size_t size);
  void feed(const std::string& bytes) { feed(bytes.data(), bytes.size()); }
  // The screen's rows, each without its trailing blanks, one a line.
  std::string screen() const;
  struct Cell {
    std::string text;  // UTF-8
    int foreground;    // a palette index; -1: the default
    int background;
  };
  Cell cell(int row, int col) const;
  int cursor_row() const;
  int cursor_col() const;
  bool cursor_visible() const { return cursor_visible_; }
  bool alternate() const { return alternate_; }
  void resize(int rows, int cols);

 private:
  static int on_property(int prop, void* value, void* user);

  int rows_, cols_;
  VTerm* vt_ = nullptr;
  bool alternate_ = false;
  bool cursor_visible_ = true;
};

class TerminalRun {
 public:
  // Starts `p` with the terminal as its controlling terminal and as its
  // standard input, output (unless `output` names a file for it) and
  // error; TERM says what the terminal is, unless `p` names another.
  explicit TerminalRun(const ProgramRun& p, int rows = 25, int cols = 80,
                       const std::string& output = "");
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;
  ~TerminalRun();  // a program still running is killed

  void type(const std::string& keys);
  // Whether the screen shows `text` within `timeout_ms`.
  bool shows(const std::string& text, int timeout_ms);
  // The screen's rows, each without its trailing blanks, one a line.
  std::string screen() const { return vt_.screen(); }
  const VirtualTerminal& terminal() const { return vt_; }
  // Pumps the terminal's output, for `ms`.
  void settle(int ms);
  // Resizes the terminal, as a window resized does (SIGWINCH).
  void resize(int rows, int cols);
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
  VirtualTerminal vt_;
  struct termios before_ = {};
};

#endif  // ZARVEL_TESTS_SUPPORT_TERMINAL_H
