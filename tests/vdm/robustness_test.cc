// zarvel-vdm's own command line, and lines that are odd or malformed.
#include <gtest/gtest.h>

#include "tests/support/program.h"

namespace {

// The fixed PATH keeps the host programs these tests name, such as sh, from depending on the PATH
// of whoever runs them.
ChildRun vdm(const std::vector<std::string>& args, const std::string& cwd = "") {
  ProgramRun p;
  p.path = VDM_BIN;
  p.args = args;
  p.env = {{"PATH", "/usr/bin:/bin"}};
  p.cwd = cwd;
  return run_program(p);
}

}  // namespace

TEST(VdmCommandLineTest, OnlySlashCIsUnderstood) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"/k", "dir"}, {"dir"}}) {
    ChildRun r = vdm(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Usage: zarvel-vdm /c command | --engines | --stop-engines\r\n");
  }
  // The switch is taken in either case, and the arguments after it are joined with single blanks
  // into one command line.
  ChildRun r = vdm({"/C", "echo", "upper", "case"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "upper case\r\n");
  // Asked for, the usage and the version are answers: standard output, 0.
  ChildRun help = vdm({"--help"});
  EXPECT_EQ(help.status, 0);
  // The first 59 characters are the usage line with its CR and LF, so more help may follow it
  // without breaking the test.
  EXPECT_EQ(help.out.substr(0, 59),
            "Usage: zarvel-vdm /c command | --engines | --stop-engines\r\n");
  EXPECT_EQ(help.err, "");
  ChildRun version = vdm({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "zarvel-vdm " ZARVEL_VERSION "\r\n");
}

TEST(VdmCommandLineTest, OddLinesGetDosBehaviour) {
  TempDir dir;
  // 70,000 characters are more than a 16-bit length can count (65,535), so a line cut or wrapped
  // at that size would show.
  std::string long_text(70000, 'x');
  struct Case {
    // These are the arguments after /c. A program's exit status keeps its low eight bits, so "exit
    // 300" gives 300 - 256 = 44, and one ended by signal 15 gives 128 + 15 = 143.
    std::vector<std::string> line;
    int status;
    std::string out, err;
  } cases[] = {
      {{""}, 0, "", ""},
      {{"   "}, 0, "", ""},
      {{"echo", long_text}, 0, long_text + "\r\n", ""},
      {{"echo", "\"unbalanced"}, 0, "\"unbalanced\r\n", ""},
      {{"echo", "100%"}, 0, "100%\r\n", ""},
      {{"echo", ">"}, 1, "", "Syntax error\r\n"},
      {{"|"}, 1, "", "Syntax error\r\n"},
      {{"echo", "x", ">", dir.file("missing/out.txt")},
       1,
       "",
       "File creation error - " + dir.file("missing/out.txt") + "\r\n"},
      {{"sort", "<", dir.file("none")}, 1, "", "File not found - " + dir.file("none") + "\r\n"},
      {{"echo", "x", ">", "\\PIPE\\nobody-reads-this"},
       1,
       "",
       "File creation error - \\PIPE\\nobody-reads-this\r\n"},
      {{"no-such-command-anywhere"}, 1, "", "Bad command or file name\r\n"},
      {{"rem", "nothing", ">", "NUL"}, 0, "", ""},
      {{"sh", "-c", "\"kill -TERM $$\""}, 128 + 15, "", ""},
      {{"sh", "-c", "\"exit 300\""}, 44, "", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"/c"};
    args.insert(args.end(), c.line.begin(), c.line.end());
    ChildRun r = vdm(args, dir.path());
    std::string label = c.line[0].substr(0, 40);
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, c.err) << label;
  }
}

TEST(VdmCommandLineTest, EndlessNestingRunsOutOfRoomInsteadOfCrashing) {
  TempDir dir;
  // A batch file that CALLs itself for ever, and 10,000 IFs on one line.
  write_file(dir.file("self.bat"), "@echo off\r\ncall self.bat\r\necho unwound\r\n");
  // Each "if a==a " holds, so every IF leads on to the next: 10,000 of them, 80,000 characters
  // before the final echo.
  std::string ifs;
  for (int i = 0; i < 10000; ++i) ifs += "if a==a ";
  write_file(dir.file("ifs.bat"), "@echo off\r\n" + ifs + "echo deep\r\necho after\r\n");
  // Both files have an echo after the deep part, which would print if only the innermost level
  // gave up and the batch file went on.
  for (const char* batch : {"self.bat", "ifs.bat"}) {
    ChildRun r = vdm({"/c", batch}, dir.path());
    EXPECT_EQ(r.status, 1) << batch;
    EXPECT_EQ(r.err, "Out of memory\r\n") << batch;
    // The whole run stops there, as DOS stops the batch file.
    EXPECT_EQ(r.out, "") << batch;
  }
}
