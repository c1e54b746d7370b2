#include "tests/support/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

int ms_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

TerminalRun::TerminalRun(const ProgramRun& p, int rows, int cols) : rows_(rows), cols_(cols) {
  struct winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0,
                         0};
  int slave = -1;
  if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
  ::tcgetattr(master_, &before_);
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  vterm_screen_reset(vterm_obtain_screen(vt_), 1);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(master_);
    ::setsid();
    if (::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(95);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    if (slave > 2) ::close(slave);
    ProgramRun at_terminal = p;
    at_terminal.input = "/dev/tty";
    exec_program(at_terminal);
  }
  ::close(slave);
}

TerminalRun::~TerminalRun() {
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
  if (vt_ != nullptr) vterm_free(vt_);
}

void TerminalRun::type(const std::string& keys) {
  if (master_ >= 0 && ::write(master_, keys.data(), keys.size()) < 0) return;
}

void TerminalRun::pump(int timeout_ms) {
  struct pollfd p = {master_, POLLIN, 0};
  if (master_ < 0 || ::poll(&p, 1, timeout_ms) <= 0) return;
  char buf[4096];
  ssize_t n = ::read(master_, buf, sizeof buf);
  if (n > 0) vterm_input_write(vt_, buf, static_cast<size_t>(n));
}

bool TerminalRun::shows(const std::string& text, int timeout_ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (screen().find(text) == std::string::npos) {
    int left = ms_until(deadline);
    if (left == 0) return false;
    pump(left);
  }
  return true;
}

std::string TerminalRun::screen() const {
  if (vt_ == nullptr) return "";
  VTermScreen* screen = vterm_obtain_screen(vt_);
  std::string all;
  for (int row = 0; row < rows_; ++row) {
    VTermRect rect;
    rect.start_row = row;
    rect.end_row = row + 1;
    rect.start_col = 0;
    rect.end_col = cols_;
    char line[1024];
    size_t n = vterm_screen_get_text(screen, line, sizeof line, rect);
    std::string text(line, n);
    text.erase(text.find_last_not_of(' ') + 1);
    all += text + "\n";
  }
  return all;
}

bool TerminalRun::wait(int timeout_ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (status_ < 0) {
    if (pid_ <= 0) return false;
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      break;
    }
    int left = ms_until(deadline);
    if (left == 0) return false;
    pump(left < 20 ? left : 20);  // what it drew last, and a terminal that never fills
  }
  pump(0);
  return true;
}

bool TerminalRun::modes_as_before() const {
  struct termios now;
  if (master_ < 0 || ::tcgetattr(master_, &now) != 0) return false;
  return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
         now.c_lflag == before_.c_lflag && now.c_cflag == before_.c_cflag &&
         std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
}
