/*
 * Runs a program on a pseudo-terminal and feeds what it writes to libvterm, so a test can read
 * rows, cells and cursor from an emulated screen. Bytes move from the master end to the emulator
 * in pump() alone, which shows(), settle() and wait() call; between those calls the screen stands
 * still. In TerminalRun, status_ stays negative until wait() has reaped the child, and the
 * destructor relies on that to know whether to kill it.
 */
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
  // Never negative, since poll would take that as a wait without end.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int colour_index(const VTermColor& c, bool foreground) {
  // The default is a flag beside the colour's own kind, so it is tested first; -2 stands for an
  // RGB colour, which has no palette index.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -2;
}

}  // namespace

VirtualTerminal::VirtualTerminal(int rows, int cols) : rows_(rows), cols_(cols) {
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  VTermScreen* screen = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen, 1);
  // Static because libvterm keeps the pointer, not a copy. `this` is handed back as `user`, so the
  // object must stay at its address.
  static VTermScreenCallbacks callbacks = {};
  callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
    return on_property(prop, value, user);
  };
  vterm_screen_set_callbacks(screen, &callbacks, this);
  vterm_screen_reset(screen, 1);
}

VirtualTerminal::~VirtualTerminal() { vterm_free(vt_); }

int VirtualTerminal::on_property(int prop, void* value, void* user) {
  auto* self = static_cast<VirtualTerminal*>(user);
  auto* v = static_cast<VTermValue*>(value);
  if (prop == VTERM_PROP_ALTSCREEN) self->alternate_ = v->boolean != 0;
  if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = v->boolean != 0;
  // Nonzero accepts the change; on 0 libvterm would refuse it, such as a switch to the alternate
  // screen.
  return 1;
}

void VirtualTerminal::feed(const char* data, size_t size) { vterm_input_write(vt_, data, size); }

std::string VirtualTerminal::screen() const {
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
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased
    // and an empty line remains.
    text.erase(text.find_last_not_of(' ') + 1);
    all += text + "\n";
  }
  return all;
}

VirtualTerminal::Cell VirtualTerminal::cell(int row, int col) const {
  VTermScreenCell c;
  VTermPos pos = {row, col};
  Cell out = {"", -1, -1};
  // A position off the screen gives empty text and default colours.
  if (vterm_screen_get_cell(vterm_obtain_screen(vt_), pos, &c) == 0) return out;
  char utf8[8];
  // A cell holds a base character and any combining marks, ended by a zero.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i) {
    int n = 0;
    uint32_t u = c.chars[i];
    if (u < 0x80) {
      utf8[n++] = static_cast<char>(u);
    } else if (u < 0x800) {
      utf8[n++] = static_cast<char>(0xc0 | (u >> 6));
      utf8[n++] = static_cast<char>(0x80 | (u & 0x3f));
    } else {
      // U+2500, a box-drawing line, becomes e2 94 80.
      utf8[n++] = static_cast<char>(0xe0 | (u >> 12));
      utf8[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3f));
      utf8[n++] = static_cast<char>(0x80 | (u & 0x3f));
    }
    out.text.append(utf8, static_cast<size_t>(n));
  }
  out.foreground = colour_index(c.fg, true);
  out.background = colour_index(c.bg, false);
  return out;
}

void VirtualTerminal::resize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

int VirtualTerminal::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row;
}

int VirtualTerminal::cursor_col() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col;
}

TerminalRun::TerminalRun(const ProgramRun& p, int rows, int cols, const std::string& output)
    : vt_(rows, cols) {
  struct winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0,
                         0};
  int slave = -1;
  if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
  ::tcgetattr(master_, &before_);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(master_);
    ::setsid();
    // Only a session leader without a controlling terminal can take one, hence the setsid() before
    // it.
    if (::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(95);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    // If openpty gave a descriptor from 0 to 2, it is now a standard stream and must stay open.
    if (slave > 2) ::close(slave);
    if (!output.empty()) {
      int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(94);
      ::close(fd);
    }
    ProgramRun at_terminal = p;
    // exec_program opens `input` over descriptor 0, so the default /dev/null would replace the
    // terminal. /dev/tty names the controlling terminal just taken.
    at_terminal.input = "/dev/tty";
    // This looks at the run's own settings, so a TERM inherited from the test is overridden.
    if (at_terminal.env.count("TERM") == 0) at_terminal.env["TERM"] = "xterm-256color";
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
}

void TerminalRun::type(const std::string& keys) {
  if (master_ >= 0 && ::write(master_, keys.data(), keys.size()) < 0) return;
}

// Makes at most one read, so callers loop; with no output it returns after the timeout.
void TerminalRun::pump(int timeout_ms) {
  struct pollfd p = {master_, POLLIN, 0};
  if (master_ < 0 || ::poll(&p, 1, timeout_ms) <= 0) return;
  char buf[4096];
  ssize_t n = ::read(master_, buf, sizeof buf);
  if (n > 0) vt_.feed(buf, static_cast<size_t>(n));
}

void TerminalRun::settle(int ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (int left = ms; left > 0; left = ms_until(deadline)) pump(left);
}

void TerminalRun::resize(int rows, int cols) {
  struct winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0,
                         0};
  // Emulator and kernel must agree on the size, or rows drawn for one would wrap in the other.
  vt_.resize(rows, cols);
  ::ioctl(master_, TIOCSWINSZ, &size);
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

bool TerminalRun::wait(int timeout_ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (status_ < 0) {
    if (pid_ <= 0) return false;
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The raw wait status, unlike LiveRun's: exit code 3 is stored as 768, to be taken apart
      // with WIFEXITED and WEXITSTATUS.
      status_ = status;
      break;
    }
    int left = ms_until(deadline);
    if (left == 0) return false;
    // Waiting in steps of at most 20 ms lets waitpid notice the end soon, even when nothing is
    // drawn.
    pump(left < 20 ? left : 20);  // what it drew last, and a terminal that never fills
  }
  pump(0);
  return true;
}

bool TerminalRun::modes_as_before() const {
  struct termios now;
  // On Linux the master end reports the modes set on the program's side, so this works after the
  // program has gone.
  if (master_ < 0 || ::tcgetattr(master_, &now) != 0) return false;
  return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
         now.c_lflag == before_.c_lflag && now.c_cflag == before_.c_cflag &&
         std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
}
