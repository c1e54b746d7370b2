// Sessions: the command processor, its arguments, environment and console,
// waiting for it, and the bounded wait for a session's pipe.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "tests/platform/platform_support.h"

namespace {

// A processor that reports what it was given into the file named by $REPORT.
const char kReporter[] =
    "#!/bin/sh\n"
    "in=$(readlink /proc/$$/fd/0)\n"
    "out=$(readlink /proc/$$/fd/1)\n"
    "{\n"
    "  for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
    "  echo \"pipedir=$ZARVEL_PIPE_DIR\"\n"
    "  echo \"stdin=$in\"\n"
    "  echo \"stdout=$out\"\n"
    "  read -r stat < /proc/$$/stat; set -- ${stat#*) }; echo \"sid=$4 pid=$$\"\n"
    "} > \"$REPORT\"\n"
    "exit 7\n";

std::string fd_target(int fd) {
  char buf[4096];
  ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

std::string write_reporter(const TempDir& dir) {
  std::string path = dir.file("reporter.sh");
  write_file(path, kReporter);
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace

TEST(SessionTest, RunsTheProcessorWithItsArgumentsAndEnvironment) {
  PipeDirScope pipes;
  TempDir dir;
  std::string report = dir.file("report");
  ::setenv("REPORT", report.c_str(), 1);
  PID pid;
  ASSERT_EQ(start_session(write_reporter(dir) + " \"first arg\" x", "/c C:\\TMP\\n1.bat", &pid),
            NO_ERROR);
  RESULTCODES result;
  PID ended;
  ASSERT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &result, &ended, pid), NO_ERROR);
  EXPECT_EQ(ended, pid);
  EXPECT_EQ(result.codeTerminate, TC_EXIT);
  EXPECT_EQ(result.codeResult, 7u);
  // An invisible session reads our standard input when that is no
  // terminal, and writes its screen to our standard error.
  std::string expected =
      "arg=first arg\narg=x\narg=/c\narg=C:\\TMP\\n1.bat\n"
      "pipedir=" +
      pipes.path() + "\nstdin=" + (::isatty(0) ? "/dev/null" : fd_target(0)) +
      "\nstdout=" + fd_target(2) +
      "\n"
      "sid=" +
      std::to_string(pid) + " pid=" + std::to_string(pid) + "\n";
  EXPECT_EQ(read_file(report), expected);
  // Reaped: nothing is left to wait for.
  EXPECT_EQ(DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &result, &ended, pid), ERROR_WAIT_NO_CHILDREN);
  ::unsetenv("REPORT");
}

TEST(SessionTest, TheTitleIsWhatPsShows) {
  PipeDirScope pipes;
  PID pid;
  ASSERT_EQ(start_session("/bin/sleep 5", "", &pid, nullptr, SSF_CONTROL_INVISIBLE, SSF_FGBG_BACK,
                          "dir /w "),
            NO_ERROR);
  // The new program's arguments show once its exec has set them up.
  std::string cmdline;
  for (int i = 0; i < 100 && cmdline.empty(); ++i) {
    cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    if (cmdline.empty()) ::usleep(10000);
  }
  EXPECT_EQ(cmdline.substr(0, cmdline.find('\0')), "dir /w ");
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  DosWaitChild(DCWA_PROCESS, DCWW_WAIT, nullptr, nullptr, pid);
}

TEST(SessionTest, AVisibleSessionUsesTheTerminal) {
  // From a process whose controlling terminal is a fresh pseudo-terminal.
  struct Case {
    USHORT control, fgbg;
    bool in_tty, out_tty;
  } cases[] = {
      {SSF_CONTROL_VISIBLE, SSF_FGBG_FORE, true, true},
      {SSF_CONTROL_VISIBLE, SSF_FGBG_BACK, false, true},
      {SSF_CONTROL_INVISIBLE, SSF_FGBG_FORE, false, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string report = dir.file("report");
    std::string reporter = write_reporter(dir);
    ChildRun run = run_in_child([&] {
      int master, slave;
      if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::exit(90);
      ::setsid();
      if (::ioctl(slave, TIOCSCTTY, 0) != 0) std::exit(91);
      // A terminal as standard input, as at a shell's prompt.
      ::dup2(slave, 0);
      ::setenv("REPORT", report.c_str(), 1);
      PipeDirScope pipes;
      PID pid;
      if (start_session(reporter, "", &pid, nullptr, c.control, c.fgbg) != NO_ERROR) std::exit(92);
      DosWaitChild(DCWA_PROCESS, DCWW_WAIT, nullptr, nullptr, pid);
    });
    ASSERT_EQ(run.status, 0);
    std::string text = read_file(report);
    EXPECT_EQ(text.find("stdin=/dev/tty") != std::string::npos, c.in_tty) << text;
    EXPECT_EQ(text.find("stdout=/dev/tty") != std::string::npos, c.out_tty) << text;
  }
}

TEST(SessionTest, AProcessorThatCannotStartFailsAtOnce) {
  TempDir dir;
  write_file(dir.file("not-executable"), "#!/bin/sh\n");
  // Found and executable, but no program the kernel can start: the child
  // that would become it says so before the session is taken for started.
  write_file(dir.file("no-program"), std::string("\x01\x02 no program", 13));
  ::chmod(dir.file("no-program").c_str(), 0755);
  struct Case {
    std::string shell;
    APIRET rc;
    std::string object;
  } cases[] = {
      {"/nonexistent/processor /x", ERROR_FILE_NOT_FOUND, "/nonexistent/processor"},
      {"no-such-processor-anywhere", ERROR_FILE_NOT_FOUND, "no-such-processor-anywhere"},
      {dir.file("not-executable"), ERROR_FILE_NOT_FOUND, dir.file("not-executable")},
      {dir.path(), ERROR_FILE_NOT_FOUND, dir.path()},
      {dir.file("no-program"), ERROR_BAD_EXE_FORMAT, dir.file("no-program")},
  };
  for (const Case& c : cases) {
    PID pid;
    std::string object;
    EXPECT_EQ(start_session(c.shell, "/c x.bat", &pid, &object), c.rc) << c.shell;
    EXPECT_EQ(object, c.object);
  }
}

TEST(SessionTest, APipeWaitEndsWhenTheSessionEndsWithoutOpeningIt) {
  PipeDirScope pipes;
  HPIPE h;
  ASSERT_EQ(DosCreateNPipe("\\PIPE\\s1", &h, 2, 1, 1, 79, 10000), NO_ERROR);
  PID pid;
  ASSERT_EQ(start_session("/bin/sh -c \"exit 0\"", "", &pid), NO_ERROR);
  EXPECT_EQ(DosConnectNPipe(h), ERROR_BROKEN_PIPE);
  DosWaitChild(DCWA_PROCESS, DCWW_WAIT, nullptr, nullptr, pid);
}

TEST(SessionTest, ASessionThatOpensThePipeLateIsWaitedFor) {
  PipeDirScope pipes;
  HPIPE h;
  ASSERT_EQ(DosCreateNPipe("\\PIPE\\s2", &h, 2, 1, 1, 79, 10000), NO_ERROR);
  PID pid;
  ASSERT_EQ(start_session("/bin/sh -c \"sleep 0.3; echo late > $ZARVEL_PIPE_DIR/s2\"", "", &pid),
            NO_ERROR);
  EXPECT_EQ(DosConnectNPipe(h), NO_ERROR);
  char buf[79];
  ULONG n = 0;
  EXPECT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR);
  EXPECT_EQ(std::string(buf, n), "late\n");
  EXPECT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR);
  EXPECT_EQ(n, 0u);
  DosWaitChild(DCWA_PROCESS, DCWW_WAIT, nullptr, nullptr, pid);
}

TEST(SessionTest, OutputLeftToAnOrphanEndsWithTheSession) {
  PipeDirScope pipes;
  HPIPE h;
  ASSERT_EQ(DosCreateNPipe("\\PIPE\\s3", &h, 2, 1, 1, 79, 10000), NO_ERROR);
  PID pid;
  // The session writes, leaves a process holding the pipe, and ends.
  ASSERT_EQ(
      start_session("/bin/sh -c \"exec > $ZARVEL_PIPE_DIR/s3; echo out; sleep 30 &\"", "", &pid),
      NO_ERROR);
  ASSERT_EQ(DosConnectNPipe(h), NO_ERROR);
  std::string got;
  char buf[79];
  ULONG n;
  while (DosRead(h, buf, sizeof buf, &n) == NO_ERROR && n > 0) got.append(buf, n);
  EXPECT_EQ(got, "out\n");
  DosWaitChild(DCWA_PROCESS, DCWW_WAIT, nullptr, nullptr, pid);
}
