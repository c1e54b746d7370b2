// The preloaded object's look at a DOS text screen (inside/screen.cc),
// against DOS's memory and video memory as plain arrays: MERGE.EXE's
// messages and screen state are laid out as merge.S lays them out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "vdm/dosbox/inside/screen.h"
#include "vdm/dosbox/wire.h"

namespace {

// Kept for the whole test program: the object holds on to video memory
// once it has found it.
unsigned char dos[0x110000];
unsigned char video[0x8000];
std::string written;

constexpr std::uint32_t kWindow = 0xb8000, kMessage = 0x1000, kState = 0x2000, kView = 0x5000;
constexpr unsigned kOutput = 7, kColumns = 80, kRows = 25;

unsigned char* find(const unsigned char*, std::size_t, std::size_t offset) {
  return video + offset;
}

bool write(unsigned sfn, const char* data, std::size_t size) {
  if (sfn != kOutput) return false;
  written.append(data, size);
  return true;
}

void put_word(unsigned char* at, unsigned value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

unsigned word(const unsigned char* at) { return static_cast<unsigned>(at[0] | at[1] << 8); }

void put_linear(unsigned char* at, std::uint32_t value) { std::memcpy(at, &value, 4); }

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(dos, 0, sizeof dos);
    for (unsigned i = 0; i < sizeof video; i += 2) {
      video[i] = ' ';
      video[i + 1] = 0x07;
    }
    written.clear();
    host.dos = dos;
    host.view = dos + kView;
    host.find = find;
    host.write = write;
    unsigned char* s = state();
    put_word(s + screen::kSegment, kWindow / 16);
    put_word(s + screen::kPage, 0);
    put_word(s + screen::kColumns, kColumns);
    put_word(s + screen::kRows, kRows);
    s[screen::kLive] = 1;
    s[screen::kOutput] = kOutput;
    std::memset(s + screen::kLine, ' ', screen::kLineSize);
    std::memcpy(s + screen::kSeen, video, kColumns * kRows * 2);
    dos[0x449] = 3;
    EXPECT_TRUE(send(screen::kFind, kWindow + 0x7ff0));
  }

  unsigned char* state() { return dos + kState; }

  // A message of MERGE.EXE's; whether the object served it.
  bool send(char op, std::uint32_t buffer, char mode = 0) {
    unsigned char* m = dos + kMessage;
    std::memset(m, 0, 16);
    m[0] = static_cast<unsigned char>(op);
    put_linear(m + 4, buffer);
    put_linear(m + 8, kMessage);
    m[12] = static_cast<unsigned char>(mode);
    unsigned char copy[16];
    std::memcpy(copy, m, 16);  // as DOSBox hands it over
    screen::serve(copy, host);
    return m[0] == 1;
  }

  void write_row(unsigned row, const std::string& text, unsigned column = 0) {
    for (size_t i = 0; i < text.size(); ++i) video[(row * kColumns + column + i) * 2] = text[i];
  }

  void set_line(const std::string& text) {
    std::memcpy(state() + screen::kLine, text.data(), text.size());
    put_word(state() + screen::kLineLength, static_cast<unsigned>(text.size()));
  }

  // One look between BIOS calls, `ms` after the last.
  std::uint64_t now = 1000;
  void look(std::uint64_t ms = screen::kLiveMs) {
    now += ms;
    for (unsigned i = 0; i < screen::kLivePolls; ++i) screen::poll(host, now);
  }

  screen::Host host;
};

TEST_F(CaptureTest, AScanWritesTheRowsThatChangedAsLinesAfterTheBiosLine) {
  set_line("BIOS");
  write_row(3, "HELLO");
  write_row(7, "  indented  ", 10);
  ASSERT_TRUE(send(screen::kScan, kState, 1));
  EXPECT_EQ(written, "BIOS\r\nHELLO\r\n            indented\r\n");
  EXPECT_EQ(word(state() + screen::kLineLength), 0u);
  EXPECT_EQ(std::memcmp(state() + screen::kSeen, video, kColumns * kRows * 2), 0);
  // Taken: the same screen again gives nothing.
  ASSERT_TRUE(send(screen::kScan, kState, 1));
  EXPECT_EQ(written, "BIOS\r\nHELLO\r\n            indented\r\n");
}

TEST_F(CaptureTest, EachModeOfAScan) {
  struct Case {
    char mode;
    std::string line, row, written;
    bool drawn;
  } cases[] = {
      {0, "BIOS", "TAKEN", "", false},               // taken only
      {2, "BIOS", "DRAWN", "", true},                // the program draws its screen
      {3, "BIOS", "ROW", "BIOS\r\nROW\r\n", false},  // the line goes before the row
      {3, "LINE", "", "LINE\r\n", false},            // nothing changed: the line alone
  };
  for (const Case& c : cases) {
    SetUp();
    set_line(c.line);
    if (!c.row.empty()) write_row(0, c.row);
    ASSERT_TRUE(send(screen::kScan, kState, c.mode)) << int{c.mode};
    EXPECT_EQ(written, c.written) << int{c.mode};
    EXPECT_EQ(word(state() + screen::kLineLength), c.mode == 1 || c.mode == 3 ? 0u : 4u)
        << int{c.mode};
    EXPECT_EQ(dos[kView + wire::kViewDrawn] != 0, c.drawn) << int{c.mode};
    EXPECT_EQ(std::memcmp(state() + screen::kSeen, video, 160), 0) << int{c.mode};
  }
}

TEST_F(CaptureTest, ATakeCopiesThePage) {
  write_row(24, "LAST");
  ASSERT_TRUE(send(screen::kTake, kState));
  EXPECT_EQ(std::memcmp(state() + screen::kSeen, video, kColumns * kRows * 2), 0);
  EXPECT_EQ(written, "");
}

TEST_F(CaptureTest, AStateThatIsNotSoundIsNotServed) {
  // MERGE.EXE then does the work itself: nothing may have been taken.
  struct Case {
    const char* what;
    std::size_t at;
    unsigned value;
  } cases[] = {
      {"no columns", screen::kColumns, 0},
      {"more columns than a line holds", screen::kColumns, 133},
      {"more cells than seen holds", screen::kRows, 51},
      {"a page past the window", screen::kPage, 0x7800},
      {"another window", screen::kSegment, 0xb000},
  };
  for (const Case& c : cases) {
    SetUp();
    put_word(state() + c.at, c.value);
    write_row(0, "CHANGED");
    EXPECT_FALSE(send(screen::kScan, kState, 1)) << c.what;
    EXPECT_EQ(written, "") << c.what;
    EXPECT_EQ(state()[screen::kSeen], ' ') << c.what;
  }
  SetUp();
  state()[screen::kOutput] = 9;  // no stream for Y:\SCR
  write_row(0, "CHANGED");
  EXPECT_FALSE(send(screen::kScan, kState, 1));
  EXPECT_EQ(state()[screen::kSeen], ' ');
}

TEST_F(CaptureTest, BetweenCallsARowGoesOutOnceItHasStayedSo) {
  ASSERT_TRUE(send(screen::kScan, kState, 0));  // MERGE.EXE's first look
  look();
  write_row(10, "PROGRESS 1");
  look();
  EXPECT_EQ(written, "") << "seen once, it may be half written";
  look();
  EXPECT_EQ(written, "PROGRESS 1\r\n");
  // A row that changes from one look to the next waits until it stays.
  write_row(10, "PROGRESS 2");
  look();
  write_row(10, "PROGRESS 3");
  look();
  EXPECT_EQ(written, "PROGRESS 1\r\n");
  look();
  EXPECT_EQ(written, "PROGRESS 1\r\nPROGRESS 3\r\n");
  // Too soon, MERGE.EXE at work, no leave, a graphics mode: no look.
  write_row(11, "LATER");
  look(1);
  look(1);
  EXPECT_EQ(written, "PROGRESS 1\r\nPROGRESS 3\r\n");
  state()[screen::kBusy] = 1;
  look();
  look();
  EXPECT_EQ(written, "PROGRESS 1\r\nPROGRESS 3\r\n");
  state()[screen::kBusy] = 0;
  state()[screen::kLive] = 0;
  look();
  look();
  EXPECT_EQ(written, "PROGRESS 1\r\nPROGRESS 3\r\n");
  state()[screen::kLive] = 1;
  dos[0x449] = 0x13;
  look();
  look();
  EXPECT_EQ(written, "PROGRESS 1\r\nPROGRESS 3\r\n");
  dos[0x449] = 3;
  look();
  EXPECT_EQ(written, "PROGRESS 1\r\nPROGRESS 3\r\n") << "the looks not made saw nothing";
  look();
  EXPECT_EQ(written, "PROGRESS 1\r\nPROGRESS 3\r\nLATER\r\n");
}

TEST_F(CaptureTest, TheViewIsVideoMemoryAsItIs) {
  ASSERT_TRUE(send(screen::kScan, kState, 0));
  write_row(2, "LIVE");
  dos[kView + wire::kViewDrawn] = 1;
  dos[0x462] = 0;
  dos[0x450] = 12;    // the cursor's column
  dos[0x451] = 4;     // and row
  dos[0x461] = 0x20;  // hidden
  std::string frame;
  ASSERT_TRUE(screen::view_frame(host, &frame));
  ASSERT_EQ(frame.size(), wire::kViewFrameHeader + kColumns * kRows * 2);
  EXPECT_EQ(frame[0], wire::kViewTag);
  auto at = [&](std::size_t offset) {
    return static_cast<unsigned char>(frame[1 + offset - wire::kViewDrawn]);
  };
  EXPECT_EQ(at(wire::kViewDrawn), 1);
  EXPECT_EQ(at(wire::kViewMode), 3);
  EXPECT_EQ(at(wire::kViewColumns), kColumns);
  EXPECT_EQ(at(wire::kViewRows), kRows);
  EXPECT_EQ(at(wire::kViewCursorColumn), 12);
  EXPECT_EQ(at(wire::kViewCursorRow), 4);
  EXPECT_EQ(at(wire::kViewCursorHidden), 0x20);
  EXPECT_EQ(frame.substr(wire::kViewFrameHeader + 2 * 160, 8), std::string("L\x07I\x07V\x07"
                                                                           "E\x07",
                                                                           8));
  // A graphics mode has no cells.
  dos[0x449] = 0x13;
  ASSERT_TRUE(screen::view_frame(host, &frame));
  EXPECT_EQ(frame.size(), wire::kViewFrameHeader);
  EXPECT_EQ(at(wire::kViewColumns), 0);
}

}  // namespace
