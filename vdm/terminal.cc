/*
 * Switches a terminal to byte-at-a-time input for the object's lifetime, then puts the saved modes
 * back.
 */
#include "vdm/terminal.h"

#include <unistd.h>

RawKeyboard::RawKeyboard(int fd, bool signals) {
  if (fd < 0 || ::tcgetattr(fd, &saved_) != 0) return;
  struct termios raw = saved_;
  // Input only: what the program writes is drawn as before.
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN | (signals ? 0 : ISIG));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Recorded only once the change took, since the destructor restores through fd_.
  if (::tcsetattr(fd, TCSANOW, &raw) == 0) fd_ = fd;
}

RawKeyboard::~RawKeyboard() {
  if (fd_ >= 0) ::tcsetattr(fd_, TCSANOW, &saved_);
}
