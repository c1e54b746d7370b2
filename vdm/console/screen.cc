#include "vdm/console/screen.h"

#include <iconv.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/host.h"
#include "vdm/base/output.h"
#include "vdm/dosbox/wire.h"

namespace {

// The header's bytes, after the tag (wire.h's view, from kViewDrawn on).
constexpr size_t kDrawn = 1, kMode = 2, kColumns = 3, kRows = 4, kCursorColumn = 5, kCursorRow = 6,
                 kCursorHidden = 7;

// The PC's colour numbers (blue 1, green 2, red 4) as the terminal's (red
// 1, green 2, blue 4).
constexpr int kTerminalColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

unsigned char byte_at(const std::string& s, size_t i) { return static_cast<unsigned char>(s[i]); }

// The view that has the terminal now, for a stop and a resume, and what
// to tell the terminal then: written before the view takes the terminal.
std::atomic<int> view_fd{-1};
char leave_bytes[256], enter_bytes[256];
size_t leave_size = 0, enter_size = 0;
volatile sig_atomic_t redraw_wanted = 0;
// The terminal is the shell's while the processor is stopped: a resume,
// which both its stop and its continue handler see, takes it back once.
std::atomic<bool> given_back{false};
struct sigaction winch_before;

void on_winch(int) { redraw_wanted = 1; }

void copy_bytes(const std::string& from, char* to, size_t room, size_t* size) {
  *size = std::min(from.size(), room);
  std::memcpy(to, from.data(), *size);
}

}  // namespace

void ScreenFrames::add(const char* data, size_t size) { bytes_.append(data, size); }

bool ScreenFrames::take_newest(DosScreen* screen) {
  bool took = false;
  while (bytes_.size() >= wire::kViewFrameHeader) {
    size_t cells = static_cast<size_t>(byte_at(bytes_, kColumns)) * byte_at(bytes_, kRows) * 2;
    // Not a frame: nothing after it can be trusted to start one.
    if (bytes_[0] != wire::kViewTag || cells > wire::kViewCellsSize) {
      bytes_.clear();
      break;
    }
    if (bytes_.size() < wire::kViewFrameHeader + cells) break;
    screen->drawn = byte_at(bytes_, kDrawn) != 0;
    screen->mode = byte_at(bytes_, kMode);
    screen->columns = byte_at(bytes_, kColumns);
    screen->rows = byte_at(bytes_, kRows);
    screen->cursor_column = byte_at(bytes_, kCursorColumn);
    screen->cursor_row = byte_at(bytes_, kCursorRow);
    screen->cursor_hidden = byte_at(bytes_, kCursorHidden) != 0;
    screen->cells = bytes_.substr(wire::kViewFrameHeader, cells);
    bytes_.erase(0, wire::kViewFrameHeader + cells);
    took = true;
  }
  return took;
}

ScreenPainter::ScreenPainter(const TerminalCaps& caps) : caps_(caps) {
  // Code page 437's characters as iconv has them; its control range
  // (drawn as symbols on a PC's screen) and a code page iconv lacks show
  // as blanks and question marks.
  iconv_t cd = ::iconv_open("UTF-8", "CP437");
  for (int b = 0; b < 256; ++b) {
    std::string& glyph = glyphs_[b];
    if (b < 0x20 || b == 0x7f) {
      glyph = " ";
      continue;
    }
    glyph = b < 0x80 ? std::string(1, static_cast<char>(b)) : "?";
    if (cd == reinterpret_cast<iconv_t>(-1)) continue;
    char in = static_cast<char>(b), out[8];
    char* from = &in;
    char* to = out;
    size_t in_left = 1, out_left = sizeof out;
    if (::iconv(cd, &from, &in_left, &to, &out_left) != static_cast<size_t>(-1))
      glyph.assign(out, static_cast<size_t>(to - out));
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
}

// A PC attribute: the colour in its low nibble (bright with bit 3) on the
// one in bits 4 to 6, blinking with bit 7.
std::string ScreenPainter::attribute(unsigned char attr) const {
  std::string out = caps_.plain;
  int fore = kTerminalColour[attr & 7], back = kTerminalColour[(attr >> 4) & 7];
  bool bright = (attr & 8) != 0;
  if (bright && caps_.colours < 16) out += caps_.bold;
  if (caps_.colours >= 8) {
    out += foreground(caps_, bright && caps_.colours >= 16 ? fore + 8 : fore);
    out += background(caps_, back);
  }
  if ((attr & 0x80) != 0) out += caps_.blink;
  return out;
}

std::string ScreenPainter::paint(const DosScreen& screen, int width, int height) {
  std::string out;
  if (screen.columns <= 0 || screen.rows <= 0) return out;  // graphics: nothing to draw
  bool all = !known_ || drawn_.columns != screen.columns || drawn_.rows != screen.rows;
  if (all) out += caps_.plain + caps_.clear;
  if (screen.columns > width || screen.rows > height) clipped_ = true;
  int rows = std::min(screen.rows, height), columns = std::min(screen.columns, width);
  int at_row = -1, at_column = -1, attr_now = -1;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      size_t i = (static_cast<size_t>(row) * screen.columns + column) * 2;
      unsigned char ch = byte_at(screen.cells, i), attr = byte_at(screen.cells, i + 1);
      if (!all && drawn_.cells[i] == screen.cells[i] && drawn_.cells[i + 1] == screen.cells[i + 1])
        continue;
      if (row != at_row || column != at_column) out += cursor_to(caps_, row, column);
      if (attr != attr_now) out += attribute(attr);
      attr_now = attr;
      out += glyphs_[ch];
      at_row = row;
      // At the last column the terminal's cursor waits to wrap: placed anew.
      at_column = column + 1 < width ? column + 1 : -1;
    }
  }
  bool cursor_shown =
      !screen.cursor_hidden && screen.cursor_row < rows && screen.cursor_column < columns;
  if (cursor_shown)
    out += cursor_to(caps_, screen.cursor_row, screen.cursor_column) + caps_.show;
  else
    out += caps_.hide;
  drawn_ = screen;
  known_ = true;
  return out;
}

TerminalView::TerminalView(int fd, const TerminalCaps& caps)
    : fd_(fd), caps_(caps), painter_(caps_) {}

void TerminalView::take(const char* data, size_t size) {
  frames_.add(data, size);
  DosScreen screen;
  if (!frames_.take_newest(&screen)) return;
  latest_ = screen;
  if (!shown_ && !ended_ && screen.drawn) {
    copy_bytes(caps_.enter + caps_.plain + caps_.clear, enter_bytes, sizeof enter_bytes,
               &enter_size);
    copy_bytes(caps_.plain + caps_.show + caps_.leave, leave_bytes, sizeof leave_bytes,
               &leave_size);
    struct sigaction winch = {};
    winch.sa_handler = on_winch;
    sigemptyset(&winch.sa_mask);
    ::sigaction(SIGWINCH, &winch, &winch_before);
    write_all(fd_, enter_bytes, enter_size);
    painter_.forget();
    shown_ = true;
    redraw_wanted = 0;
    view_fd = fd_;
  }
  if (shown_) draw();
}

void TerminalView::draw() {
  struct winsize size = {};
  int width = 80, height = 25;
  if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    width = size.ws_col;
    height = size.ws_row;
  }
  height_ = height;
  std::string out = painter_.paint(latest_, width, height);
  write_all(fd_, out.data(), out.size());
}

void TerminalView::catch_up() {
  if (!shown_ || redraw_wanted == 0) return;
  redraw_wanted = 0;
  painter_.forget();
  draw();
}

void TerminalView::end(const std::string& word) {
  if (ended_) return;
  ended_ = true;
  if (!shown_) return;
  view_fd = -1;
  ::sigaction(SIGWINCH, &winch_before, nullptr);
  write_all(fd_, leave_bytes, leave_size);
  // A terminal with no alternate screen keeps the program's last screen,
  // as a PC's does; what comes next goes below it.
  if (caps_.leave.empty()) {
    int rows = std::min(latest_.rows, height_);
    std::string below = cursor_to(caps_, rows > 0 ? rows - 1 : 0, 0) + "\r\n";
    write_all(fd_, below.data(), below.size());
  }
  shown_ = false;
  if (painter_.clipped() && !word.empty())
    write_fd(fd_, "zarvel-vdm: " + word + ": its " + std::to_string(latest_.columns) + "x" +
                      std::to_string(latest_.rows) +
                      " screen did not fit the terminal, and was drawn clipped\r\n");
}

void screen_stopped() {
  int fd = view_fd.load();
  if (fd < 0) return;
  write_all(fd, leave_bytes, leave_size);
  given_back = true;
}

void screen_resumed() {
  int fd = view_fd.load();
  if (fd < 0 || !given_back.exchange(false)) return;
  write_all(fd, enter_bytes, enter_size);
  redraw_wanted = 1;
}
