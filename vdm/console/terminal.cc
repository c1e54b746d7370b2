#include "vdm/console/terminal.h"

#include <unistd.h>

#include <atomic>

namespace {

// The keyboard that is raw now, for a stop and a resume: one at a time.
std::atomic<int> raw_now{-1};
struct termios raw_modes, cooked_modes;

}  // namespace

RawKeyboard::RawKeyboard(int fd, bool signals) {
  if (fd < 0 || ::tcgetattr(fd, &saved_) != 0) return;
  struct termios raw = saved_;
  // Input only: what the program writes is drawn as before.
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN | (signals ? 0 : ISIG));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) return;
  fd_ = fd;
  raw_modes = raw;
  cooked_modes = saved_;
  raw_now = fd;
}

RawKeyboard::~RawKeyboard() {
  if (fd_ < 0) return;
  raw_now = -1;
  ::tcsetattr(fd_, TCSANOW, &saved_);
}

void keyboard_stopped() {
  int fd = raw_now.load();
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &cooked_modes);
}

void keyboard_resumed() {
  int fd = raw_now.load();
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &raw_modes);
}
