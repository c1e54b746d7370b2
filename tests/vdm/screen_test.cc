/*
 * Follows a DOS screen from the bytes a run sends to what a terminal shows. ScreenFrames turns
 * bytes into a DosScreen, ScreenPainter turns that into escape sequences, and a VirtualTerminal
 * plays them so that cells, colours and cursor can be read back. The painter remembers what it
 * drew last, so the order of paints matters within a test. The last two tests check the terminal
 * descriptions that a painter is built from.
 */
#include "vdm/console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/terminal.h"
#include "vdm/dosbox/wire.h"

namespace {

// A blank 80x25 screen, grey on black, its cursor at the top.
DosScreen blank_screen(int columns = 80, int rows = 25) {
  DosScreen s;
  s.drawn = true;
  s.columns = columns;
  s.rows = rows;
  // A cell is two bytes, the character and then its attribute, so 80x25 makes 4000 bytes.
  for (int i = 0; i < columns * rows; ++i) s.cells += std::string("\x20\x07", 2);
  return s;
}

void put(DosScreen* s, int row, int column, const std::string& text, unsigned char attr = 0x07) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Cells run row by row: row 3, column 4 of 80 columns starts at byte (3 * 80 + 4) * 2 = 488.
    // Nothing stops at the right edge, so the caller keeps the text inside its row.
    size_t at = (static_cast<size_t>(row) * s->columns + column + i) * 2;
    s->cells[at] = text[i];
    s->cells[at + 1] = static_cast<char>(attr);
  }
}

TerminalCaps xterm() {
  TerminalCaps caps;
  EXPECT_TRUE(terminal_caps("xterm-256color", &caps));
  return caps;
}

// A frame as a run sends it.
std::string frame_of(const DosScreen& s) {
  // Eight single bytes come before the cells, with columns at index 3 and rows at index 4, which a
  // later test overwrites. No length is sent; it follows from columns * rows * 2.
  std::string f(1, wire::kViewTag);
  f += static_cast<char>(s.drawn);
  f += static_cast<char>(s.mode);
  f += static_cast<char>(s.columns);
  f += static_cast<char>(s.rows);
  f += static_cast<char>(s.cursor_column);
  f += static_cast<char>(s.cursor_row);
  f += static_cast<char>(s.cursor_hidden);
  return f + s.cells;
}

}  // namespace

TEST(ScreenTest, AScreenIsDrawnAtItsRowsAndColumnsInItsColoursAndCodePage) {
  DosScreen s = blank_screen();
  put(&s, 0, 0, "TOP", 0x1e);  // yellow on blue
  put(&s, 1, 0, "\xc9\xcd\xbb", 0x07);
  put(&s, 20, 40, "caf\x82", 0x0c);  // light red
  s.cursor_row = 5;
  s.cursor_column = 10;
  ScreenPainter painter(xterm());
  VirtualTerminal vt(25, 80);
  vt.feed(painter.paint(s, 80, 25));
  EXPECT_EQ(vt.cell(0, 0).text, "T");
  // The PC and the terminal number red and blue the other way round: 0x1e is colour 14 on 1 and
  // comes out as 11 on 4, and 0x0c below as 9.
  EXPECT_EQ(vt.cell(0, 0).foreground, 11);
  EXPECT_EQ(vt.cell(0, 0).background, 4);
  EXPECT_EQ(vt.cell(1, 0).text + vt.cell(1, 1).text + vt.cell(1, 2).text, "╔═╗");
  EXPECT_EQ(vt.cell(20, 43).text, "é");
  EXPECT_EQ(vt.cell(20, 40).foreground, 9);
  EXPECT_EQ(vt.cursor_row(), 5);
  EXPECT_EQ(vt.cursor_col(), 10);
  EXPECT_TRUE(vt.cursor_visible());
  s.cursor_hidden = true;
  vt.feed(painter.paint(s, 80, 25));
  EXPECT_FALSE(vt.cursor_visible());
}

TEST(ScreenTest, OnlyTheCellsThatChangedAreDrawnAgain) {
  DosScreen s = blank_screen();
  put(&s, 3, 3, "one");
  ScreenPainter painter(xterm());
  VirtualTerminal vt(25, 80);
  std::string first = painter.paint(s, 80, 25);
  vt.feed(first);
  put(&s, 3, 4, "N");
  std::string second = painter.paint(s, 80, 25);
  vt.feed(second);
  EXPECT_LT(second.size() * 20, first.size());  // one cell, not the screen
  EXPECT_NE(vt.screen().find("   oNe\n"), std::string::npos);
  // Forgotten (a resize): all of it anew, on a cleared screen.
  vt.feed("\x1b[2J");
  // Without this the painter would take the unchanged screen as already drawn, and the cleared
  // terminal would stay blank.
  painter.forget();
  vt.feed(painter.paint(s, 80, 25));
  EXPECT_NE(vt.screen().find("   oNe\n"), std::string::npos);
}

TEST(ScreenTest, AScreenLargerThanTheTerminalIsClipped) {
  DosScreen s = blank_screen(80, 50);
  put(&s, 10, 70, "0123456789");
  put(&s, 45, 0, "below");
  s.cursor_row = 45;
  ScreenPainter painter(xterm());
  // The terminal takes its rows first, paint its columns. Columns 70 to 74 still fit, so five of
  // the ten digits show.
  VirtualTerminal vt(24, 75);
  vt.feed(painter.paint(s, 75, 24));
  EXPECT_TRUE(painter.clipped());
  EXPECT_NE(vt.screen().find("01234\n"), std::string::npos);
  EXPECT_EQ(vt.screen().find("below"), std::string::npos);
  EXPECT_EQ(vt.screen().find("56789"), std::string::npos);
  EXPECT_FALSE(vt.cursor_visible());  // outside what is shown
  ScreenPainter fits(xterm());
  fits.paint(blank_screen(), 80, 25);
  EXPECT_FALSE(fits.clipped());
}

TEST(ScreenTest, FramesComeWholeFromPiecesAndTheNewestCounts) {
  DosScreen a = blank_screen(40, 25), b = blank_screen(40, 25);
  put(&a, 0, 0, "first");
  put(&b, 0, 0, "second");
  b.cursor_row = 7;
  std::string bytes = frame_of(a) + frame_of(b);
  ScreenFrames frames;
  DosScreen got;
  // A 40x25 frame is 8 + 2000 bytes, so this piece ends inside the first frame's cells.
  frames.add(bytes.data(), 100);
  EXPECT_FALSE(frames.take_newest(&got));
  frames.add(bytes.data() + 100, bytes.size() - 100);
  ASSERT_TRUE(frames.take_newest(&got));
  EXPECT_EQ(got.cells, b.cells);
  EXPECT_EQ(got.cursor_row, 7);
  EXPECT_EQ(got.columns, 40);
  EXPECT_FALSE(frames.take_newest(&got));
  // Bytes that are no frame, or one larger than a screen holds, are
  // dropped, not drawn.
  std::string bad = frame_of(a);
  bad[0] = 'x';
  frames.add(bad.data(), bad.size());
  EXPECT_FALSE(frames.take_newest(&got));
  std::string huge = frame_of(a);
  // 200x200 would need 80000 bytes of cells; a reader that waited for them would swallow the good
  // frame sent next.
  huge[3] = static_cast<char>(200);
  huge[4] = static_cast<char>(200);
  frames.add(huge.data(), huge.size());
  EXPECT_FALSE(frames.take_newest(&got));
  frames.add(frame_of(a).data(), frame_of(a).size());
  ASSERT_TRUE(frames.take_newest(&got));
  EXPECT_EQ(got.cells, a.cells);
}

TEST(ScreenTest, ATerminalThatCannotPlaceItsCursorDrawsNoScreen) {
  TerminalCaps caps;
  EXPECT_FALSE(terminal_caps("dumb", &caps));
  EXPECT_FALSE(terminal_caps("no-such-terminal-type", &caps));
}

TEST(ScreenTest, PaddingIsNoByteToSend) {
  // vt100's entry pads its sequences with delays ("$<5>").
  TerminalCaps vt100;
  ASSERT_TRUE(terminal_caps("vt100", &vt100));
  for (const std::string& bytes : {vt100.clear, vt100.plain, cursor_to(vt100, 3, 4)})
    EXPECT_EQ(bytes.find("$<"), std::string::npos) << testing::PrintToString(bytes);
  // Row and column count from 0 in the call and from 1 in the sequence.
  EXPECT_EQ(cursor_to(vt100, 3, 4), "\x1b[4;5H");
}
