// The DOS settings file and the block made of it.
#include "zarvel/invocation/settings.h"

#include <gtest/gtest.h>

#include "tests/logic/logic_support.h"
#include "zarvel/run/runstate.h"

namespace {

// get_dos_settings takes a path and not a text, so the bytes go through a temporary file.
std::string block_of(const std::string& file_bytes) {
  TempDir dir;
  write_file(dir.file("s"), file_bytes);
  return get_dos_settings(dir.file("s").c_str());
}

// The length is passed because the blocks hold NULs, and a plain conversion from const char* would
// stop at the first.
std::string s(const char* bytes, size_t n) { return std::string(bytes, n); }

}  // namespace

// A piece ends at a line break or after 79 characters, takes one NUL, and a last NUL closes the
// block: two lines of 3 characters make 4 + 4 + 1 = 9 bytes. A line of exactly 79 leaves its line
// break over as a further, empty string. A Ctrl-Z is dropped at the end of the file but kept
// inside a line.
TEST(SettingsTest, EachPieceBecomesAString) {
  struct Case {
    std::string file, block;
  } cases[] = {
      {"A=1\r\nB=2\r\n", s("A=1\0B=2\0\0", 9)},
      {"A=1\r\nB=2", s("A=1\0B=2\0\0", 9)},
      {"A=1\nB=2\n", s("A=1\0B=2\0\0", 9)},
      {"", s("\0", 1)},
      {"A=1\r\n\r\nB=2\r\n", s("A=1\0\0B=2\0\0", 10)},
      {std::string(100, 'x') + "\r\n",
       std::string(79, 'x') + '\0' + std::string(21, 'x') + s("\0\0", 2)},
      {std::string(79, 'y') + "\r\n", std::string(79, 'y') + s("\0\0\0", 3)},
      {"A=1\r\n\x1A", s("A=1\0\0", 5)},
      {"A\rB\r\n", s("A\rB\0\0", 5)},
      {"A\x1A"
       "B\r\n",
       s("A\x1A"
         "B\0\0",
         5)},
  };
  for (const Case& c : cases) EXPECT_EQ(block_of(c.file), c.block) << c.file;
}

TEST(SettingsTest, StringsMayTake4096Bytes) {
  // 51 lines of 78 characters and one of 66, each with its NUL: 4096.
  std::string file;
  for (int i = 0; i < 51; ++i) file += std::string(78, 'a') + "\r\n";
  std::string block = block_of(file + std::string(66, 'b') + "\r\n");
  // The closing NUL is not counted in the 4096.
  EXPECT_EQ(block.size(), 4097u);
  // The last line starts after 51 strings of 79 bytes, at 4029.
  EXPECT_EQ(block.substr(4029), std::string(66, 'b') + s("\0\0", 2));

  // The run ends in a child, so the file lives in a directory of the test's.
  TempDir dir;
  // One character more makes 4097 bytes of strings, which is over the limit.
  write_file(dir.file("s"), file + std::string(67, 'b') + "\r\n");
  ChildRun run = run_with_fake({}, [&] {
    Exename = "zarvel";
    get_dos_settings(dir.file("s").c_str());
  });
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "zarvel: Too many settings.\n");
}

TEST(SettingsTest, UnreadableFileEndsTheRun) {
  TempDir dir;
  // A directory and a missing file must both give the same message.
  for (const std::string& name : {dir.path(), dir.file("missing")}) {
    ChildRun run = run_with_fake({}, [&] {
      Exename = "zarvel";
      get_dos_settings(name.c_str());
    });
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "zarvel: Error opening DOS Settings file " + name + ".\n");
  }
}
