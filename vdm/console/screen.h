// A DOS program's text screen drawn in the terminal zarvel-vdm's screen
// is: the frames a run sends of it (wire.h's view), and what they become
// in the terminal's alternate screen, redrawn by the cells that changed.
#ifndef ZARVEL_VDM_CONSOLE_SCREEN_H
#define ZARVEL_VDM_CONSOLE_SCREEN_H

#include <stddef.h>

#include <string>

#include "vdm/console/terminfo.h"

struct DosScreen {
  bool drawn = false;  // the program draws its screen
  int mode = 3;        // the BIOS's video mode
  int columns = 0;     // 0: a graphics mode, no text to draw
  int rows = 0;
  int cursor_column = 0;
  int cursor_row = 0;
  bool cursor_hidden = false;
  std::string cells;  // rows x columns: a character, then its attribute
};

// The frames in the bytes of a run's view, which come in pieces.
class ScreenFrames {
 public:
  void add(const char* data, size_t size);
  // The newest whole frame since the last taken; false for none.
  bool take_newest(DosScreen* screen);

 private:
  std::string bytes_;
};

// The bytes that draw DOS screens in a terminal of `caps`: what changed
// since the last drawn, in a terminal `width` x `height` (a larger screen
// is clipped).
class ScreenPainter {
 public:
  explicit ScreenPainter(const TerminalCaps& caps);
  std::string paint(const DosScreen& screen, int width, int height);
  // The terminal's screen is no longer what was drawn (cleared, resized):
  // the next paint draws all of it.
  void forget() { known_ = false; }
  // Some screen drawn did not fit the terminal.
  bool clipped() const { return clipped_; }

 private:
  std::string attribute(unsigned char attr) const;

  TerminalCaps caps_;
  std::string glyphs_[256];  // code page 437 in UTF-8
  DosScreen drawn_;
  bool known_ = false;
  bool clipped_ = false;
};

// The terminal as the DOS screen, for one run: its alternate screen once
// a frame is to be drawn (a terminal without one keeps the last screen
// drawn, and goes on below it), given back as it was when the view ends, or
// when the processor is stopped (and taken again, redrawn, when it goes
// on).
class TerminalView {
 public:
  // `fd`: the terminal, of `caps`, which takes the first frame the
  // program drew.
  TerminalView(int fd, const TerminalCaps& caps);
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;
  ~TerminalView() { end(); }

  // The FIFO's bytes. Once the view has the terminal (shown()), what the
  // terminal would show of the program's output is held back.
  void take(const char* data, size_t size);
  // Redraws after a resize or a resume, when one came since.
  void catch_up();
  // The terminal as it was; then, once, a note when the screen was clipped.
  void end(const std::string& word = "");
  bool shown() const { return shown_; }

 private:
  void draw();

  int fd_;
  bool shown_ = false;
  bool ended_ = false;
  TerminalCaps caps_;
  ScreenPainter painter_;
  ScreenFrames frames_;
  DosScreen latest_;
  int height_ = 25;  // the terminal's rows when last drawn
};

// A stop of the processor gives the terminal its own screen back, and the
// resume takes the alternate one again, to be redrawn. Only what a signal
// handler may do.
void screen_stopped();
void screen_resumed();

#endif  // ZARVEL_VDM_CONSOLE_SCREEN_H
