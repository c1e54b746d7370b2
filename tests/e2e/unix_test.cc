// zarvel as a Unix command: interrupts end everything and leave nothing,
// a broken or failing standard output ends the run, output streams, every
// exit code comes back, standard input reaches the DOS command, and the
// command text cannot turn into other commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/e2e/e2e_support.h"
#include "tests/support/live.h"

namespace {

// Bounds for waits on events; none of them is a time that is asserted.
constexpr int kEventMs = 10000;

class UnixTest : public ::testing::Test {
 protected:
  ProgramRun program(const std::vector<std::string>& args, const char* binary = ZARVEL_BIN) {
    return zarvel_in(binary, args, pipes.path(), tmp.path(), work.path());
  }
  ChildRun zarvel(const std::vector<std::string>& args, const char* binary = ZARVEL_BIN) {
    return run_program(program(args, binary));
  }
  void expect_clean() {
    EXPECT_TRUE(eventually([&] { return list_dir(pipes.path()).empty(); }, kEventMs))
        << "left in the pipe directory: "
        << (list_dir(pipes.path()).empty() ? "" : list_dir(pipes.path())[0]);
    EXPECT_TRUE(list_dir(tmp.path()).empty());
  }
  // A sleep whose command line no other process has.
  std::string unique_sleep() {
    return "sleep 30." + std::to_string(::getpid()) + std::to_string(++sleeps_);
  }
  TempDir pipes, tmp, work;
  int sleeps_ = 0;
};

std::string quoted(const std::string& script) { return "\"" + script + "\""; }

}  // namespace

TEST_F(UnixTest, AnInterruptEndsTheSessionAndZarvelBySignal) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    std::string sleep = unique_sleep();
    LiveRun run(program({"sh", "-c", quoted("echo started; " + sleep + "; echo never")}));
    ASSERT_TRUE(run.read_until("started\n", kEventMs)) << sig;
    ASSERT_TRUE(process_with(sleep));
    ::kill(run.pid(), sig);
    ASSERT_TRUE(run.wait(kEventMs)) << sig;
    // Ended by the same signal, so a shell sees 128+N; what came before
    // the signal was written out, and nothing after it.
    EXPECT_EQ(run.signal(), sig);
    EXPECT_EQ(run.out(), "started\n");
    EXPECT_EQ(run.err(), "");
    EXPECT_TRUE(eventually([&] { return !process_with(sleep); }, kEventMs)) << sig;
    expect_clean();
  }
}

TEST_F(UnixTest, AStopSignalStopsTheSessionsProgramsAndAContinueResumesThem) {
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    std::string sleep = "sleep 1." + std::to_string(::getpid()) + std::to_string(sig);
    LiveRun run(program({"sh", "-c", quoted("echo started; " + sleep + "; echo done")}));
    ASSERT_TRUE(run.read_until("started\n", kEventMs)) << sig;
    ::kill(run.pid(), sig);
    // The program's own child too, though its group ignores a stop signal
    // it is sent plainly.
    auto stopped = [&](pid_t pid) {
      std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
      return stat.find(") T ") != std::string::npos;
    };
    EXPECT_TRUE(eventually([&] { return stopped(run.pid()); }, kEventMs)) << sig;
    std::string listing = processes_listed(sleep);
    EXPECT_NE(listing.find(" T ppid"), std::string::npos) << listing;
    ::kill(run.pid(), SIGCONT);
    ASSERT_TRUE(run.wait(kEventMs * 2)) << sig;
    EXPECT_EQ(run.status(), 0);
    EXPECT_EQ(run.out(), "started\ndone\n");
  }
  expect_clean();
}

TEST_F(UnixTest, AnInterruptEndsABatchFileThatLoops) {
  write_file(work.file("spin.bat"), "@echo off\r\necho x > spinning\r\n:top\r\ngoto top\r\n");
  LiveRun run(program({"spin.bat"}));
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(work.file("spinning")); }, kEventMs));
  ::kill(run.pid(), SIGINT);
  ASSERT_TRUE(run.wait(kEventMs));
  EXPECT_EQ(run.signal(), SIGINT);
  EXPECT_TRUE(eventually([&] { return !process_with("spin.bat"); }, kEventMs));
  ::unlink(work.file("spinning").c_str());
  expect_clean();
}

TEST_F(UnixTest, AKilledZarvelStillEndsItsSessionAndLeavesNothing) {
  // SIGKILL gives zarvel no chance: its reaper ends the session and
  // removes the run's directory, so nothing of the run can reach a later
  // one that gets the same process id. `timeout -s KILL` and a shell's
  // `kill -9 %1` kill zarvel's whole process group, which must not take
  // the reaper with it.
  for (bool whole_group : {false, true}) {
    SCOPED_TRACE(whole_group ? "the process group killed" : "zarvel killed");
    std::string sleep = unique_sleep();
    ProgramRun p = program({"sh", "-c", quoted("echo started; " + sleep + "; exit 42")});
    // Leading a process group of its own, as under timeout or a shell's
    // job control.
    p.args.insert(p.args.begin(), p.path);
    p.path = "/usr/bin/setsid";
    LiveRun run(p);
    ASSERT_TRUE(run.read_until("started\n", kEventMs));
    ::kill(whole_group ? -run.pid() : run.pid(), SIGKILL);
    ASSERT_TRUE(run.wait(kEventMs));
    EXPECT_TRUE(eventually([&] { return !process_with(sleep); }, kEventMs));
    EXPECT_TRUE(eventually([&] { return list_dir(pipes.path()).empty(); }, kEventMs));
  }
}

TEST_F(UnixTest, AKilledZarvelsReaperHoldsItsRunDirectoryToTheEnd) {
  // A run directory that nobody holds locked may be taken for a stale one
  // by the next run: while the reaper of a killed zarvel ends its session
  // (one that lets SIGTERM pass takes it the whole grace), the directory
  // stays locked, until the reaper has removed it.
  std::string sleep = unique_sleep();
  LiveRun run(program({"sh", "-c", quoted("trap '' TERM; echo started; " + sleep)}));
  ASSERT_TRUE(run.read_until("started\n", kEventMs));
  std::vector<std::string> dirs = list_dir(pipes.path());
  ASSERT_EQ(dirs.size(), 1u);
  int dir = ::open(pipes.file(dirs[0]).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  ::kill(run.pid(), SIGKILL);
  ASSERT_TRUE(run.wait(kEventMs));
  EXPECT_NE(::flock(dir, LOCK_EX | LOCK_NB), 0);
  ::close(dir);
  EXPECT_TRUE(eventually([&] { return !process_with(sleep); }, kEventMs));
  EXPECT_TRUE(eventually([&] { return list_dir(pipes.path()).empty(); }, kEventMs));
}

TEST_F(UnixTest, ARunDirectoryLeftByAKilledRunGoesWithTheNextRun) {
  // SIGKILL before the reaper was there leaves a run's directory; a later
  // run removes it once it has been quiet a while and nobody holds it. One
  // that a live run holds (here the test) stays, however old.
  std::string stale = pipes.file("run-stale1"), held = pipes.file("run-held1");
  for (const std::string& dir : {stale, held}) {
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((dir + "/n1").c_str(), 0600), 0);
    struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), old, 0), 0);
  }
  int lock = ::open(held.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  EXPECT_EQ(zarvel({"rem"}).status, 0);
  EXPECT_EQ(list_dir(pipes.path()), std::vector<std::string>{"run-held1"});
  ::close(lock);
  EXPECT_EQ(zarvel({"rem"}).status, 0);
  expect_clean();
}

TEST_F(UnixTest, TheProcessorEndsItsProgramWhenInterrupted) {
  std::string sleep = unique_sleep();
  // Leading a session of its own, as zarvel starts it.
  ProgramRun p;
  p.path = "/usr/bin/setsid";
  p.args = {VDM_BIN, "/c", "sh", "-c", quoted("echo started; " + sleep)};
  p.env = {{"ZARVEL_PIPE_DIR", pipes.path()}, {"PATH", "/usr/bin:/bin"}};
  p.cwd = work.path();
  LiveRun run(p);
  ASSERT_TRUE(run.read_until("started\n", kEventMs));
  ::kill(run.pid(), SIGTERM);
  ASSERT_TRUE(run.wait(kEventMs));
  EXPECT_EQ(run.signal(), SIGTERM);
  EXPECT_TRUE(eventually([&] { return !process_with(sleep); }, kEventMs));
}

TEST_F(UnixTest, AReaderThatGoesAwayEndsTheRun) {
  // As `zarvel sh -c "yes" | head -1`: the DOS command's next write fails
  // as in a Unix pipeline, and its own code (141, SIGPIPE) comes back.
  LiveRun run(program({"sh", "-c", quoted("yes")}));
  ASSERT_TRUE(run.read_until("y\n", kEventMs));
  run.close_output();
  ASSERT_TRUE(run.wait(kEventMs));
  EXPECT_EQ(run.status(), 141);
  EXPECT_EQ(run.err(), "");
  expect_clean();
  // A command that shrugs off its failed writes and goes on is ended.
  std::string marker = work.file("stubborn");
  LiveRun stubborn(
      program({"sh", "-c", quoted("trap '' PIPE; while :; do echo y 2>/dev/null; done"), marker}));
  ASSERT_TRUE(stubborn.read_until("y\n", kEventMs));
  stubborn.close_output();
  ASSERT_TRUE(stubborn.wait(kEventMs));
  EXPECT_EQ(stubborn.status(), 255);
  EXPECT_EQ(stubborn.err(),
            "zarvel: Standard output is a broken pipe; the DOS command was ended.\r\n");
  EXPECT_TRUE(eventually([&] { return !process_with(marker); }, kEventMs));
  expect_clean();
}

TEST_F(UnixTest, AFailingStandardOutputIsAFailureWithAMessage) {
  struct Case {
    const char* target;
    std::string err;
  } cases[] = {
      {"/dev/full", "zarvel: Cannot write to standard output: No space left on device.\r\n"},
  };
  for (const Case& c : cases) {
    ProgramRun p = program({"echo", "hi"});
    ChildRun r = run_in_child([&] {
      int fd = ::open(c.target, O_WRONLY);
      for (const auto& [k, v] : p.env) ::setenv(k.c_str(), v.c_str(), 1);
      if (::chdir(p.cwd.c_str()) != 0 || fd < 0) ::_exit(97);
      ::dup2(fd, 1);
      ::execl(ZARVEL_BIN, "zarvel", "echo", "hi", nullptr);
      ::_exit(98);
    });
    EXPECT_EQ(r.status, 255) << c.target;
    EXPECT_EQ(r.err, c.err);
    expect_clean();
  }
  // A closed standard output fails at once; a closed input or error does
  // not, and no file the run opens takes their place.
  ProgramRun p = program({"echo", "hi"});
  auto with_closed = [&](int fd) {
    return run_in_child([&] {
      for (const auto& [k, v] : p.env) ::setenv(k.c_str(), v.c_str(), 1);
      if (::chdir(p.cwd.c_str()) != 0) ::_exit(97);
      ::close(fd);
      ::execl(ZARVEL_BIN, "zarvel", "echo", "hi", nullptr);
      ::_exit(98);
    });
  };
  ChildRun no_out = with_closed(1);
  EXPECT_EQ(no_out.status, 255);
  EXPECT_EQ(no_out.err,
            "zarvel: standard output is closed\r\nCould not set stdout to binary mode.\r\n");
  for (int fd : {0, 2}) {
    ChildRun r = with_closed(fd);
    EXPECT_EQ(r.status, 0) << fd;
    EXPECT_EQ(r.out, "hi  \r\n") << fd;
  }
  expect_clean();
}

TEST_F(UnixTest, OutputComesOutWhileTheCommandRuns) {
  // The command waits for the test to see its first line: output that
  // waited for a full block, or for the end, would never let it go on.
  std::string go = work.file("go");
  LiveRun run(
      program({"sh", "-c",
               quoted("echo progress; i=0; while [ ! -e go ] && [ $i -lt 2000 ]; do sleep 0.01; "
                      "i=$((i+1)); done; echo done")}));
  ASSERT_TRUE(run.read_until("progress\n", kEventMs));
  EXPECT_EQ(run.out(), "progress\n");
  write_file(go, "");
  ASSERT_TRUE(run.wait(kEventMs));
  EXPECT_EQ(run.status(), 0);
  EXPECT_EQ(run.out(), "progress\ndone\n");
  ::unlink(go.c_str());
  expect_clean();
}

TEST_F(UnixTest, AnExitOfTheDosCommandIsItsExitCode) {
  write_file(work.file("three.bat"), "@echo off\r\necho before\r\nexit 3\r\necho after\r\n");
  write_file(work.file("zero.bat"), "exit 0\r\n");
  struct Case {
    std::vector<std::string> args;
    int redirecting, plain;
  } cases[] = {
      {{"three.bat"}, 3, 0},
      {{"exit", "7"}, 7, 0},
      {{"zero.bat"}, 0, 0},
  };
  for (const Case& c : cases) {
    for (const Variant& v : kVariants) {
      ChildRun r = zarvel(c.args, v.path);
      EXPECT_EQ(r.status, v.redirecting ? c.redirecting : c.plain) << c.args[0];
      EXPECT_EQ(r.err, "") << c.args[0];
    }
  }
  EXPECT_EQ(zarvel({"three.bat"}).out, "before\r\n");
  expect_clean();
}

TEST_F(UnixTest, StandardInputReachesTheDosCommand) {
  write_file(work.file("input.txt"), "b\na\n");
  ProgramRun p = program({"sort"});
  p.input = work.file("input.txt");
  ChildRun r = run_program(p);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "a\nb\n");
  expect_clean();
}

TEST_F(UnixTest, TheCommandTextCannotTurnIntoOtherCommands) {
  for (std::string text : {"safe\ntouch INJECTED", "safe\rtouch INJECTED", "safe\x1atouch"}) {
    ChildRun r = zarvel({"echo", text});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err,
              "zarvel: The DOS command holds a line break or a Ctrl-Z, which a batch file cannot "
              "carry.\r\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(list_dir(work.path()).empty());
  // An odd quote does not hide zarvel's own redirection; a redirection or
  // pipe with nothing after it is the processor's syntax error, shown.
  ChildRun ruler = zarvel({"echo", "12\"", "ruler"});
  EXPECT_EQ(ruler.status, 0);
  EXPECT_EQ(ruler.out, "12\" ruler  \r\n");
  for (const char* lone : {">", "<", "|"}) {
    ChildRun r = zarvel({"echo", "a", lone});
    EXPECT_NE(r.status, 0) << lone;
    EXPECT_EQ(r.err, "Syntax error\r\n") << lone;
  }
  expect_clean();
}
