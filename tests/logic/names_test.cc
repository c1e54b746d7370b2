// Per-run names: the message prefix and the names made from the process id.
#include "zarvel/run/names.h"

#include <gtest/gtest.h>

#include "tests/logic/logic_support.h"
#include "zarvel/run/runstate.h"

// Checks how a run gets its names: the exename is cut from the invocation path, and the pipe and
// batch names are built around a base of "n" and the process id. The plain string functions are
// called directly, while get_basename takes the pid from the fake layer, which is reset with a
// script first. Its failing case runs in a child because the failure ends the process.
TEST(ExenameTest, TakesTheLastComponentLowerCased) {
  struct Case {
    std::string invocation, exename, invocation_after;
  } cases[] = {
      {"C:\\OS2\\APPS\\ZARVEL.EXE", "zarvel.exe", "C:\\OS2\\APPS\\zarvel.exe"},
      {"ZARVEL", "zarvel", "zarvel"},
      {"D:ZarVel.Exe", "zarvel.exe", "D:zarvel.exe"},
      {"/os2/zarvel", "zarvel", "/os2/zarvel"},
      {"\\ZARVEL.EXE", "zarvel.exe", "\\zarvel.exe"},
      {"", "", ""},
      {"C:\\BIN\\", "", "C:\\BIN\\"},
      {"A\x8E"
       "B1-_.X",
       "a\x8E"
       "b1-_.x",
       "a\x8E"
       "b1-_.x"},
  };
  for (const Case& c : cases) {
    // get_exename lower-cases the last component inside the caller's buffer, so each case needs
    // its own writable copy, and the buffer is compared as well.
    std::string buffer = c.invocation;
    EXPECT_EQ(get_exename(buffer.data()), c.exename) << c.invocation;
    EXPECT_EQ(buffer, c.invocation_after) << c.invocation;
  }
  EXPECT_EQ(get_exename(nullptr), "");
}

TEST(RunNamesTest, AreMadeFromTheProcessId) {
  EXPECT_EQ(make_npipename("n1234"), "\\PIPE\\n1234");
  EXPECT_EQ(make_rcdname("n1234"), "\\PIPE\\en1234");
  EXPECT_EQ(make_batname("n1234", "C:\\TMP\\"), "C:\\TMP\\n1234.bat");
  // The directory is joined exactly as given, with no separator added.
  EXPECT_EQ(make_batname("n1234", "\\"), "\\n1234.bat");
  EXPECT_EQ(make_batname("n1234", ""), "n1234.bat");
  // The largest 32-bit pid gives the longest names.
  EXPECT_EQ(make_npipename("n4294967295"), "\\PIPE\\n4294967295");
  EXPECT_EQ(make_rcdname("n4294967295"), "\\PIPE\\en4294967295");
}

TEST(RunNamesTest, BasenameComesFromTheProcessInformationBlock) {
  for (ULONG pid : {1234u, 4294967295u, 1u}) {
    fake::Script script;
    script.pid = pid;
    fake::reset(script);
    EXPECT_EQ(get_basename(), "n" + std::to_string(pid));
  }
}

TEST(RunNamesTest, InfoBlocksFailureEndsTheRun) {
  fake::Script script;
  script.info_blocks = ERROR_INVALID_PARAMETER;
  ChildRun run = run_with_fake(script, [] {
    Exename = "zarvel";
    get_basename();
  });
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "zarvel: DosGetInfoBlocks failed (87)\n");
}
