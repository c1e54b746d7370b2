// Splitting a command-line text into arguments, and OS/2 names on the host.
#include <gtest/gtest.h>

#include "platform/crt.h"
#include "platform/hostpath.h"

// Tables of input and expected result for splitting a command-line text into arguments, mapping
// OS/2 file names to host paths, and recognising pipe names. Each row is one direct call, with no
// child process, and a failure is labelled with the row's input.
TEST(SplitArgsTest, FollowsTheRunTimeRules) {
  using V = std::vector<std::string>;
  // Backslashes are halved only before a quote, and an odd one left over makes that quote literal:
  // 3 give 1 and a quote character. Other quotes group blanks and vanish, though an empty pair
  // still makes an empty argument.
  struct Case {
    std::string text;
    V args;
  } cases[] = {
      {"dir /w", {"dir", "/w"}},
      {"  dir \t /w  ", {"dir", "/w"}},
      {"", {}},
      {" \t ", {}},
      {"\"two  blanks\" x", {"two  blanks", "x"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"unclosed arg", {"unclosed arg"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"C:\\TMP\\n1.bat", {"C:\\TMP\\n1.bat"}},
      {"a\\\\\"b c\"", {"a\\b c"}},        // 2 backslashes: 1, and the quote toggles
      {"a\\\"b c", {"a\"b", "c"}},         // 1 backslash: a literal quote
      {"a\\\\\\\"b", {"a\\\"b"}},          // 3 backslashes: 1 and a literal quote
      {"a\\\\\\\\\"b c\"", {"a\\\\b c"}},  // 4 backslashes: 2
      {"x\\\\ y", {"x\\\\", "y"}},         // not before a quote: unchanged
      {"*.* %PATH% @file", {"*.*", "%PATH%", "@file"}},
  };
  for (const Case& c : cases) EXPECT_EQ(crt::split_args(c.text), c.args) << c.text;
}

TEST(HostPathTest, CIsTheCurrentDirectoryOtherDrivesTheRoot) {
  // A leading backslash counts from the current directory, but a leading forward slash stays a
  // host root. A rooted name with nothing after the root becomes ".", while an empty name stays
  // empty. A digit is no drive letter, so "1:x" is unchanged.
  struct Case {
    std::string name, path;
  } cases[] = {
      {"C:\\TMP\\n1234.bat", "TMP/n1234.bat"},
      {"c:x.bat", "x.bat"},
      {"C:\\", "."},
      {"D:\\TMP\\n1234.bat", "/TMP/n1234.bat"},
      {"d:x.bat", "x.bat"},
      {"\\n1234.bat", "n1234.bat"},
      {"\\", "."},
      {"/tmp/\\n1234.bat", "/tmp//n1234.bat"},
      {"/tmp/x.bat", "/tmp/x.bat"},
      {"n1.bat", "n1.bat"},
      {"1:x", "1:x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(host_path(c.name), c.path) << c.name;
}

TEST(HostPathTest, PipeNames) {
  // The prefix matches in either case and with either slash, and exactly one component must follow
  // it, neither empty nor "..".
  struct Case {
    std::string name;
    bool pipe;
    std::string short_name;
  } cases[] = {
      {"\\PIPE\\n1234", true, "n1234"}, {"\\pipe\\en1234", true, "en1234"},
      {"/Pipe/x", true, "x"},           {"\\PIPE\\", false, ""},
      {"\\PIPE\\..", false, ""},        {"\\PIPE\\a\\b", false, ""},
      {"\\PIPE\\a/b", false, ""},       {"\\PIPEX\\a", false, ""},
      {"C:\\PIPE\\a", false, ""},       {"n1234", false, ""},
  };
  for (const Case& c : cases) {
    std::string short_name;
    EXPECT_EQ(is_pipe_name(c.name, &short_name), c.pipe) << c.name;
    // The short name is checked only for names that are accepted.
    if (c.pipe) {
      EXPECT_EQ(short_name, c.short_name);
    }
  }
}
