#include "vdm/dosbox/inside/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Decoded {
  std::vector<std::uint16_t> keys;
  size_t used;
};

Decoded decode(const std::string& bytes, bool complete = true) {
  std::uint16_t out[32];
  size_t count = 0;
  size_t used = keys::decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             complete, out, 32, &count);
  return {std::vector<std::uint16_t>(out, out + count), used};
}

}  // namespace

TEST(KeysTest, ATerminalsBytesAreThePcKeysTheySay) {
  struct Case {
    std::string bytes;
    std::vector<std::uint16_t> keys;
  } cases[] = {
      {"aZ1 ", {0x1e61, 0x2c5a, 0x0231, 0x3920}},
      {"!\"~|", {0x0221, 0x2822, 0x297e, 0x2b7c}},
      {"\r\t\x7f\b", {0x1c0d, 0x0f09, 0x0e08, 0x0e08}},
      {"\x03\x1a", {0x2e03, 0x2c1a}},  // Ctrl-C, Ctrl-Z: DOS's, not the terminal's
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {0x4800, 0x5000, 0x4d00, 0x4b00}},
      {"\x1bOA\x1bOH\x1b[F\x1b[1~\x1b[4~", {0x4800, 0x4700, 0x4f00, 0x4700, 0x4f00}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0x5200, 0x5300, 0x4900, 0x5100}},
      {"\x1bOP\x1bOS\x1b[15~\x1b[21~\x1b[24~", {0x3b00, 0x3e00, 0x3f00, 0x4400, 0x8600}},
      {"\x1b[1;2P\x1b[15;5~\x1b[[A", {0x5400, 0x6200, 0x3b00}},  // Shift-F1, Ctrl-F5, Linux F1
      {"\x1bx", {0x2d00}},                                       // Alt-X
      {"\x1b", {0x011b}},                                        // Esc, nothing after it
      {"\x1b[99z!", {0x0221}},                                   // no key's: dropped
      {"\xc3\xa9\xc3\xb6\xe2\x95\x94", {0x0082, 0x0094, 0x00c9}},  // UTF-8: é, ö, ╔
      {"\xe2\x82\xac", {0x003f}},                                // €: none in code page 437
      {"\xe9"
       "a",
       {0x00e9, 0x1e61}},  // no UTF-8: the byte alone
      {"a\x1d"
       "b",
       {0x1e61, keys::kEndRun}},  // the end key ends there
  };
  for (const Case& c : cases) {
    Decoded d = decode(c.bytes);
    EXPECT_EQ(d.keys, c.keys) << testing::PrintToString(c.bytes);
  }
}

TEST(KeysTest, ASequenceCutOffWaitsForItsRest) {
  // The terminal's bytes come as they come: an arrow's ESC [ may arrive
  // before its A, and is not Esc and '['.
  Decoded first = decode("a\x1b[", false);
  EXPECT_EQ(first.keys, std::vector<std::uint16_t>{0x1e61});
  EXPECT_EQ(first.used, 1u);
  EXPECT_EQ(decode("\x1b[A").keys, std::vector<std::uint16_t>{0x4800});
  EXPECT_EQ(decode("\x1b", false).used, 0u);
  // So may a UTF-8 character's bytes.
  Decoded cut = decode("a\xc3", false);
  EXPECT_EQ(cut.keys, std::vector<std::uint16_t>{0x1e61});
  EXPECT_EQ(cut.used, 1u);
}
