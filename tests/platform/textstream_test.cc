// Text-mode and binary-mode streams of the run-time.
#include <gtest/gtest.h>

#include "platform/crt.h"
#include "tests/support/child.h"

namespace {

// Reads byte by byte, so the result shows exactly what the stream's mode delivers.
std::string read_back(const std::string& path, const char* mode) {
  std::FILE* f = crt::fopen(path.c_str(), mode);
  EXPECT_NE(f, nullptr);
  std::string text;
  // An int, so that a 0xFF byte stays distinct from EOF.
  int c;
  while ((c = std::fgetc(f)) != EOF) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

}  // namespace

TEST(TextStreamTest, WritingTurnsLineFeedsIntoCrLf) {
  TempDir dir;
  std::FILE* f = crt::fopen(dir.file("t").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fprintf(f, "@echo off\n%s\n", "a\rb");
  std::fclose(f);
  // Each LF gains a CR, while the lone CR between a and b stays as it is.
  EXPECT_EQ(read_file(dir.file("t")), "@echo off\r\na\rb\r\n");

  f = crt::fopen(dir.file("b").c_str(), "wb");
  std::fwrite("x\ny\r\n", 1, 5, f);
  std::fclose(f);
  EXPECT_EQ(read_file(dir.file("b")), "x\ny\r\n");
}

TEST(TextStreamTest, ReadingFollowsTheTextRules) {
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\nb", "a\nb"},
      {"a\rb\r", "a\rb\r"},
      {"a\r\r\n", "a\r\n"},
      {"a\r\n\x1A", "a\n"},
      {"\x1A", ""},
      {"a\x1A"
       "b",
       "a\x1A"
       "b"},
      {"a\x1A\x1A", "a\x1A"},
      {"", ""},
  };
  TempDir dir;
  // In text mode a CR goes only when an LF follows directly, so "a\r\r\n" keeps its first CR. A
  // 0x1A goes only as the very last byte, so "a\x1A\x1A" keeps one. Binary mode returns the bytes
  // unchanged.
  for (const Case& c : cases) {
    write_file(dir.file("r"), c.bytes);
    EXPECT_EQ(read_back(dir.file("r"), "r"), c.text) << c.bytes;
    EXPECT_EQ(read_back(dir.file("r"), "rb"), c.bytes) << c.bytes;
  }
  // A CR LF split across the stream's internal reads still joins.
  std::string big;
  // Lines of 9 bytes drift against power-of-two buffers: offset 32768 is 3640 lines plus 8 bytes,
  // exactly between a CR and its LF.
  for (int i = 0; i < 5000; ++i) big += "0123456\r\n";
  write_file(dir.file("big"), big);
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "0123456\n";
  EXPECT_EQ(read_back(dir.file("big"), "r"), expected);
}

TEST(TextStreamTest, OpensOs2NamesAndRefusesDirectories) {
  TempDir dir;
  write_file(dir.file("x.txt"), "hi");
  // A drive other than C: names the host's root.
  std::string os2_name = "D:" + dir.path() + "\\x.txt";
  EXPECT_EQ(read_back(os2_name, "r"), "hi");
  EXPECT_EQ(crt::access(os2_name.c_str(), 0), 0);
  EXPECT_NE(crt::access((dir.path() + "\\none").c_str(), 0), 0);
  EXPECT_EQ(crt::fopen(dir.path().c_str(), "r"), nullptr);
  // "q" is no valid mode, so even an existing file is refused.
  EXPECT_EQ(crt::fopen(dir.file("x.txt").c_str(), "q"), nullptr);
}
