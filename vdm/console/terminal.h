// The terminal a session types into, while a DOS program has its keys:
// raw, so that every key reaches the program as it is typed (Ctrl-C and
// Ctrl-Z among them), and as it was once the run is over, however it ends.
#ifndef ZARVEL_VDM_CONSOLE_TERMINAL_H
#define ZARVEL_VDM_CONSOLE_TERMINAL_H

#include <termios.h>

class RawKeyboard {
 public:
  // Nothing when `fd` is no terminal (or -1). With `signals`, Ctrl-C and
  // its kin still signal, as they do for the processor's own reads.
  explicit RawKeyboard(int fd, bool signals = false);
  RawKeyboard(const RawKeyboard&) = delete;
  RawKeyboard& operator=(const RawKeyboard&) = delete;
  ~RawKeyboard();

 private:
  int fd_ = -1;
  struct termios saved_ = {};
};

// A stop of the processor gives the terminal back its modes, to the shell
// that takes it; the resume makes it raw again. Only what a signal handler
// may do.
void keyboard_stopped();
void keyboard_resumed();

#endif  // ZARVEL_VDM_CONSOLE_TERMINAL_H
