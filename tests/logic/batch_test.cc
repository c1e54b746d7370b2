// The batch file, in the variant this test binary is built with.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/logic/logic_support.h"
#include "zarvel/run/runstate.h"
#include "zarvel/session/batchfile.h"

namespace {

#ifdef ZARVEL_TEST_PLAIN
// The command's own trailing blank and the one the batch file puts before its redirection make two
// blanks here. Plain sizes: 11 for the echo line + 23 + 23 = 57. The other variant adds one byte
// to each of these two lines, for 59.
const char kLine2[] = "dir /w  > \\PIPE\\n1234\r\n";
const char kLine3[] = "echo 0 > \\PIPE\\en1234\r\n";
#else
const char kLine2[] = "dir /w  >& \\PIPE\\n1234\r\n";
const char kLine3[] = "echo %? > \\PIPE\\en1234\r\n";
#endif

class BatchTest : public ::testing::Test {
 protected:
  // build_batchfile gets only the exit code pipe as an argument, so the output pipe named in the
  // second line has to come from this global.
  void SetUp() override { Pname = "\\PIPE\\n1234"; }
  TempDir dir;
};

}  // namespace

TEST_F(BatchTest, HoldsExactlyTheThreeLines) {
  std::string bat = dir.file("n1234.bat");
  ASSERT_EQ(build_batchfile(bat, "\\PIPE\\en1234", "dir /w "), 0);
  std::string expected = std::string("@echo off\r\n") + kLine2 + kLine3;
  EXPECT_EQ(read_file(bat), expected);
#ifdef ZARVEL_TEST_PLAIN
  EXPECT_EQ(read_file(bat).size(), 57u);
#else
  EXPECT_EQ(read_file(bat).size(), 59u);
#endif
  struct stat st;
  ASSERT_EQ(::stat(bat.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(BatchTest, ReplacesAnOldFileAndKeepsPercentSigns) {
  std::string bat = dir.file("n1234.bat");
  // The old file is longer than the new one and the new text has no x, so a single x left over
  // shows that the file was not emptied first.
  write_file(bat, std::string(500, 'x'));
  ::chmod(bat.c_str(), 0644);
  ASSERT_EQ(build_batchfile(bat, "\\PIPE\\en1234", "echo 100% "), 0);
  std::string text = read_file(bat);
  EXPECT_EQ(text.substr(0, 11), "@echo off\r\n");
  // The percent sign is written once, not doubled, so the processor sees what the user typed.
  EXPECT_NE(text.find("echo 100%  >"), std::string::npos);
  EXPECT_EQ(text.find('x'), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat(bat.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(BatchTest, NeverWritesThroughWhatIsNotItsOwnFile) {
  std::string target = dir.file("target");
  write_file(target, "keep");
  ASSERT_EQ(::symlink(target.c_str(), dir.file("link.bat").c_str()), 0);
  ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("dangling.bat").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo.bat").c_str(), 0600), 0);
  ASSERT_EQ(::link(target.c_str(), dir.file("hard.bat").c_str()), 0);
  // Each of these must fail without side effects: the checks at the end show that no link was
  // followed, and that neither the dangling link's target nor the absent directory was created.
  for (const char* name : {"link.bat", "dangling.bat", "fifo.bat", "missing/n1.bat"})
    EXPECT_EQ(build_batchfile(dir.file(name), "\\PIPE\\en1234", "dir "), -1) << name;
  // A second name of a file of our own is a left-over: the name is taken
  // for a new file, and the file it named keeps its bytes.
  EXPECT_EQ(build_batchfile(dir.file("hard.bat"), "\\PIPE\\en1234", "dir "), 0);
  // Only root can give a file to another user, so this case is left out for other users.
  if (::geteuid() == 0) {
    std::string theirs = dir.file("theirs.bat");
    write_file(theirs, "theirs");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    EXPECT_EQ(build_batchfile(theirs, "\\PIPE\\en1234", "dir "), -1);
    EXPECT_EQ(read_file(theirs), "theirs");
  }
  EXPECT_EQ(read_file(target), "keep");
  EXPECT_NE(::access(dir.file("nowhere").c_str(), F_OK), 0);
  EXPECT_NE(::access(dir.file("missing").c_str(), F_OK), 0);
}

TEST_F(BatchTest, ABatchFileThatCannotBeWrittenWholeIsNone) {
  // A disk with room for 100 bytes: a command of 9000 would run cut short.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with an
  // error that build_batchfile can report.
  void (*old)(int) = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so an unprivileged process can raise it again.
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string bat = dir.file("n1234.bat");
  // The result is kept and checked after the limit is lifted, because the limit holds for every
  // file this process writes, a redirected test log included.
  int built = build_batchfile(bat, "\\PIPE\\en1234", "echo START" + std::string(9000, 'x') + "END ");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old);
  EXPECT_EQ(built, -1);
  EXPECT_NE(::access(bat.c_str(), F_OK), 0) << "a part of the batch file is left to run";
}
