// The run-time's start-up and exit behaviour, seen from outside a program.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "tests/support/child.h"

namespace {

// Runs the probe with stdout and stderr to files; a reader-less pipe for
// stdout when `closed_stdout`.
ChildRun probe(const std::vector<std::string>& args, bool closed_stdout = false) {
  // The child replaces itself with the probe, so the run-time's own start-up and exit are what
  // gets measured. Statuses 98 and 99 mean that the exec or the pipe failed, and no test expects
  // either.
  return run_in_child([&] {
    if (closed_stdout) {
      // The pipe is made inside the child, so closing its reading end leaves no reader anywhere.
      int p[2];
      if (::pipe(p) != 0) std::exit(99);
      ::close(p[0]);
      ::dup2(p[1], 1);
    }
    std::vector<char*> argv;
    std::string path = CRT_PROBE;
    argv.push_back(path.data());
    // execv wants writable char pointers and args is const. The copies must stay alive and
    // unresized while argv points into them.
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    std::exit(98);
  });
}

}  // namespace

TEST(CrtTest, ExitStatusOutside0To255Becomes255) {
  struct Case {
    // The system keeps only the low 8 bits of a status, so without the rule 256 would look like
    // success and 300 like 44.
    int value, status;
  } cases[] = {{0, 0}, {3, 3}, {255, 255}, {256, 255}, {300, 255}, {65535, 255}, {-1, 255}};
  for (const Case& c : cases) {
    for (const char* how : {"exit", "return"}) {
      ChildRun r = probe({how, std::to_string(c.value)});
      EXPECT_EQ(r.status, c.status) << how << " " << c.value;
    }
  }
}

TEST(CrtTest, AnInterruptBeforeAnySessionEndsTheProcessByItOnceItsExitListRan) {
  ChildRun r = probe({"held-interrupt"});
  // Its routine was told of the interrupt, and main went on to its end.
  EXPECT_NE(r.err.find("ended 3\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("after"), std::string::npos) << r.err;
  // SIGINT is 2, so the expected status is 130.
  EXPECT_EQ(r.status, 128 + SIGINT);
}

TEST(CrtTest, StandardErrorIsTextAndStandardOutputSwitchesToBinary) {
  ChildRun err = probe({"stderr"});
  EXPECT_EQ(err.status, 255);
  EXPECT_EQ(err.err, "zarvel: failed (5)\r\n");
  ChildRun out = probe({"stdout"});
  EXPECT_EQ(out.status, 0);
  // The first line, written in text mode, gains a carriage return and takes 3 bytes; the 5 written
  // after the switch pass unchanged.
  EXPECT_EQ(out.out, std::string("t\r\nb\n\r\n\0", 8));
}

TEST(CrtTest, OnATerminalEachCallGoesOutAtOnce) {
  int master, slave;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Raw mode stops the terminal from adding carriage returns itself, so those seen below come from
  // the run-time.
  struct termios raw;
  ::tcgetattr(slave, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(slave, TCSANOW, &raw);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    ::dup2(slave, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    ::execl(CRT_PROBE, CRT_PROBE, "terminal", nullptr);
    ::_exit(98);
  }
  ::close(slave);
  // Both lines arrive while the probe is still waiting for its input.
  std::string seen;
  char buf[64];
  // Two lines of 7 bytes make 14, and one read may return only part of them.
  while (seen.size() < 14) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(seen, "first\r\nerror\r\n");
  // This byte ends the probe's wait for input and lets it exit with 0.
  ASSERT_EQ(::write(master, "x", 1), 1);
  int status;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(master);
}

TEST(CrtTest, RedirectedOutputGoesOutIn5120ByteBlocks) {
  ChildRun r = probe({"blocks"});
  // After 51 chunks of 100 bytes, 5100 are held and the file is empty. The 52nd makes 5200, so one
  // block of 5120 goes out and 80 bytes wait for the exit.
  EXPECT_EQ(r.err, "0 5120\r\n");
  EXPECT_EQ(r.out, std::string(5200, 'x'));
}

TEST(CrtTest, AWriteToAClosedPipeIsAnErrorNotASignal) {
  ChildRun r = probe({"closed-pipe"}, true);
  EXPECT_EQ(r.status, 0);
  // The 1 means that the write or the flush reported an error; a process killed by SIGPIPE would
  // not have printed the line.
  EXPECT_EQ(r.err, "alive 1\r\n");
}
