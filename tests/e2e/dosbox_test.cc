// DOS programs run in the real DOSBox through zarvel: output, standard
// error, exit codes, input, the time limit, and many runs at once. The
// program is TESTDOS.COM, built from the project's own assembly source.
// Every test runs twice: cold (a DOSBox for each program) and warm (in
// the engines, which it stops at its end), with the same expectations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <strings.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>

#include "tests/e2e/e2e_support.h"
#include "tests/support/live.h"
#include "tests/support/terminal.h"

namespace {

bool dosbox_installed() { return std::system("command -v dosbox >/dev/null 2>&1") == 0; }

// A small file system (root only) on `dir`, unmounted however the test
// ends: the DOSBoxes of a stopped engine may hold it a moment longer.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& dir, const std::string& size) : dir_(dir) {
    mounted_ = ::geteuid() == 0 &&
               std::system(("mount -t tmpfs -o size=" + size + ",mode=0700 tmpfs " + dir).c_str()) == 0;
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  ~SmallFileSystem() {
    if (!mounted_) return;
    for (int i = 0; i < 100 && ::umount(dir_.c_str()) != 0; ++i) ::usleep(50000);
    ::umount2(dir_.c_str(), MNT_DETACH);  // still held: gone once let go
  }
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

class DosboxTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!dosbox_installed()) GTEST_SKIP() << "DOSBox is not installed";
    write_file(work.file("TESTDOS.COM"), read_file(TESTDOS_COM));
    settings = tmp.file("settings.txt");
  }
  void TearDown() override { stop_engines(); }
  bool warm() const { return GetParam(); }
  // The test's DOS settings, with the engine to use.
  void write_settings(const std::string& text) {
    write_file(settings, text + (warm() ? "" : "DOS_ENGINE=COLD\r\n"));
  }
  ProgramRun zarvel_run(std::vector<std::string> args, bool plain = false) {
    if (args.empty() || args[0].compare(0, 2, "-s") != 0)
      args.insert(args.begin(), "-s" + settings);
    return zarvel_in(plain ? ZARVEL_PLAIN_BIN : ZARVEL_BIN, args, pipes.path(), tmp.path(),
                     work.path());
  }
  ChildRun zarvel(const std::vector<std::string>& args, bool plain = false,
                  const std::map<std::string, std::string>& extra_env = {}) {
    ProgramRun p = zarvel_run(args, plain);
    for (const auto& [k, v] : extra_env) p.env[k] = v;
    return run_program(p);
  }
  // zarvel with its standard input from the file `input`.
  ChildRun zarvel_reading(const std::vector<std::string>& args, const std::string& input) {
    ProgramRun p = zarvel_run(args);
    p.input = input;
    return run_program(p);
  }
  ChildRun vdm(const std::vector<std::string>& args) {
    ProgramRun p = zarvel_in(VDM_BIN, args, pipes.path(), tmp.path(), work.path());
    return run_program(p);
  }
  void stop_engines() {
    ChildRun stopped = vdm({"--stop-engines"});
    EXPECT_EQ(stopped.status, 0) << stopped.err;
  }
  // job(0) .. job(n - 1) at once, each in a process of its own: all right.
  void expect_all_right_at_once(int n, const std::function<bool(int)>& job) {
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
      pid_t pid = ::fork();
      if (pid == 0) ::_exit(job(i) ? 0 : 1);
      pids.push_back(pid);
    }
    for (pid_t pid : pids) {
      int status;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }
  // A zarvel killed outright leaves its batch file in the batch directory
  // the test names: that is the test's to remove.
  void remove_killed_runs_batch_files() {
    for (const std::string& name : list_dir(tmp.path())) {
      if (name != "settings.txt" && name != "cold.txt") ::unlink(tmp.file(name).c_str());
    }
  }
  // Warm: an engine of the settings is ready for the next run (the first
  // run of a configuration goes cold while its engine boots).
  void warm_up() {
    if (!warm()) return;
    zarvel({"testdos", "x", "0"});
    EXPECT_TRUE(eventually(
        [&] {
          for (const std::string& name : list_dir(pipes.file("engines")))
            if (::access(pipes.file("engines/" + name + "/ready").c_str(), F_OK) == 0) return true;
          return false;
        },
        20000));
  }
  // The engines' directories: not the pool's dot files beside them.
  std::vector<std::string> engine_names() {
    std::vector<std::string> names = list_dir(pipes.file("engines"));
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return name[0] == '.'; }),
                names.end());
    return names;
  }
  // The test's DOSBox processes: its engines', their standbys' and its
  // runs'.
  int dosboxes() { return processes_with("dosbox -conf " + pipes.path()); }
  // Those of them that are runs: in a directory that is no engine's.
  int dos_runs() { return static_cast<int>(dos_run_states().size()); }
  // Their states, as ps shows them: "R", "S", "T" ...
  std::string dos_run_states() {
    std::string states;
    for (const std::string& pid : list_dir("/proc")) {
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string cmdline = read_file("/proc/" + pid + "/cmdline");
      std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
      std::error_code ignored;
      std::string cwd = std::filesystem::read_symlink("/proc/" + pid + "/cwd", ignored);
      if (cmdline.find("dosbox -conf " + pipes.path()) != std::string::npos && !cwd.empty() &&
          cwd.compare(0, pipes.file("engines").size(), pipes.file("engines")) != 0) {
        std::string stat = read_file("/proc/" + pid + "/stat");
        size_t paren = stat.rfind(')');
        if (paren != std::string::npos && paren + 2 < stat.size()) states += stat[paren + 2];
      }
    }
    return states;
  }
  // What "TESTDOS p" sees of the machine, in a cold run.
  std::string cold_probe() {
    std::string cold = tmp.file("cold.txt");
    write_file(cold, "DOS_ENGINE=COLD\r\n");
    return zarvel({"-s" + cold, "testdos", "p"}).out;
  }
  // Nothing is left once the engines are stopped: no DOSBox, no files.
  void expect_clean() {
    stop_engines();
    EXPECT_FALSE(process_with(pipes.path())) << processes_listed(pipes.path());
    EXPECT_TRUE(list_dir(pipes.path()).empty());
    std::vector<std::string> left = list_dir(tmp.path());
    left.erase(std::remove(left.begin(), left.end(), "cold.txt"), left.end());
    EXPECT_EQ(left, std::vector<std::string>{"settings.txt"});
  }
  TempDir pipes, tmp, work;
  std::string settings;
};

}  // namespace

TEST_P(DosboxTest, OutputArrivesByteForByte) {
  write_settings("");
  for (int lines : {80, 1100}) {  // 5 KiB, and 68.75 KiB: more than a FIFO holds
    ChildRun r = zarvel({"testdos", "o", std::to_string(lines)});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), static_cast<size_t>(lines) * 64);
    EXPECT_TRUE(r.out == numbered_lines(lines));
    EXPECT_EQ(r.err, "");
  }
  expect_clean();
}

TEST_P(DosboxTest, OutputComesOutWhileTheProgramRuns) {
  // TESTDOS s 110 writes a line, then waits six seconds before the next.
  write_settings("");
  LiveRun run(zarvel_run({"testdos", "s", "110"}));
  EXPECT_TRUE(run.read_until("first\r\n", 5500));
  EXPECT_EQ(run.out(), "first\r\n");
  ASSERT_TRUE(run.wait(20000));
  EXPECT_EQ(run.status(), 0);
  EXPECT_EQ(run.out(), "first\r\nsecond\r\n");
  expect_clean();
}

TEST_P(DosboxTest, AStopStopsTheDosProgramAndAContinueGoesOn) {
  // Ctrl-Z stops zarvel, its processor and the DOS program, which writes
  // nothing more until zarvel is resumed; the time stopped is no part of
  // its time limit.
  write_settings("DOS_TIME_LIMIT=2\r\n");
  warm_up();
  LiveRun run(zarvel_run({"testdos", "s", "18"}));
  ASSERT_TRUE(run.read_until("first\r\n", 10000));
  ::kill(run.pid(), SIGTSTP);
  auto state = [&] { return read_file("/proc/" + std::to_string(run.pid()) + "/stat"); };
  EXPECT_TRUE(eventually([&] { return state().find(") T ") != std::string::npos; }, 5000));
  EXPECT_EQ(dos_run_states(), "T");
  EXPECT_FALSE(run.read_until("second", 2500));
  EXPECT_EQ(dos_run_states(), "T");
  ::kill(run.pid(), SIGCONT);
  ASSERT_TRUE(run.wait(10000));
  EXPECT_EQ(run.status(), 0);
  EXPECT_EQ(run.out(), "first\r\nsecond\r\n");
  expect_clean();
}

TEST_P(DosboxTest, WhatAProgramShowsOnItsScreenComesOutAsText) {
  // BIOS teletype, colour written with 09h before each teletype character
  // (shown once), video memory, a graphics mode; on the session's screen
  // in both variants, into the output with DOS_SCREEN=STDOUT, nowhere
  // with NONE.
  write_settings("");
  struct Case {
    const char* mode;
    int status;
    std::string screen;
  } cases[] = {
      {"b", 5, "BIOS\r\n"},
      {"a", 0, "Hi\r\n"},
      {"V", 0, "VIDEO\r\n"},
      {"G", 0,
       "zarvel-vdm: testdos: switched the screen to graphics mode 13h, which is not shown\r\n"},
  };
  for (const Case& c : cases) {
    for (bool plain : {false, true}) {
      ChildRun r = zarvel({"testdos", c.mode}, plain);
      EXPECT_EQ(r.status, plain ? 0 : c.status) << c.mode;
      EXPECT_EQ(r.out, "") << c.mode;
      EXPECT_EQ(r.err, c.screen) << c.mode << (plain ? " plain" : "");
    }
  }
  write_settings("DOS_SCREEN=STDOUT\r\n");
  ChildRun into_output = zarvel({"testdos", "b"});
  EXPECT_EQ(into_output.out, "BIOS\r\n");
  EXPECT_EQ(into_output.err, "");
  write_settings("DOS_SCREEN=NONE\r\n");
  ChildRun dropped = zarvel({"testdos", "b"});
  EXPECT_EQ(dropped.status, 5);
  EXPECT_EQ(dropped.out + dropped.err, "");
  expect_clean();
}

TEST_P(DosboxTest, StandardErrorOnlyInTheRedirectingVariant) {
  write_settings("");
  EXPECT_EQ(zarvel({"testdos", "e"}).out, "to stderr\r\nto stdout\r\n");
  // Nothing is lost on DOSBox's unseen screen: without the output, the
  // program's standard error is zarvel's, in the plain variant and from a
  // pipeline's earlier stage.
  ChildRun plain = zarvel({"TESTDOS.COM", "e"}, true);
  EXPECT_EQ(plain.out, "to stdout\r\n");
  EXPECT_EQ(plain.err, "to stderr\r\n");
  ChildRun piped = zarvel({"testdos", "e", "|", "sort"});
  EXPECT_EQ(piped.out, "to stdout\r\n");
  EXPECT_EQ(piped.err, "to stderr\r\n");
  expect_clean();
}

TEST_P(DosboxTest, ExitCodesBecomeZarvelsStatus) {
  write_settings("");
  for (int code : {0, 1, 42, 128, 255}) {
    ChildRun r = zarvel({"testdos", "x", std::to_string(code)});
    EXPECT_EQ(r.status, code);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(zarvel({"testdos", "x", "42"}, true).status, 0);
  expect_clean();
}

TEST_P(DosboxTest, InputEndsAtOnceAndRedirectsWork) {
  write_settings("");
  ChildRun r = zarvel({"testdos", "c"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  write_file(work.file("in.txt"), "line one\r\nline two\r\n");
  EXPECT_EQ(zarvel({"testdos", "c", "<", "in.txt"}).out, "line one\r\nline two\r\n");
  EXPECT_EQ(zarvel({"testdos", "o", "2", "|", "sort", "-r"}).out,
            numbered_lines(2).substr(64) + numbered_lines(1));
  expect_clean();
}

TEST_P(DosboxTest, ZarvelsStandardInputIsTheProgramsInput) {
  // Copied (c), and a question's answer (K): INT 21h 0Ch flushes the
  // keyboard's type-ahead before it reads, and input from a file or pipe
  // has none, so the answer is kept, as on DOS.
  write_settings("");
  struct Case {
    std::string mode, input, out;
  } cases[] = {{"c", "from the shell\r\n", "from the shell\r\n"}, {"K", "y\r\n", "KEY y\r\n"}};
  for (const Case& c : cases) {
    write_file(work.file("in.txt"), c.input);
    ChildRun r = zarvel_reading({"testdos", c.mode}, work.file("in.txt"));
    EXPECT_EQ(r.status, 0) << c.mode;
    EXPECT_EQ(r.out, c.out);
  }
  ::unlink(work.file("in.txt").c_str());
  expect_clean();
}

TEST_P(DosboxTest, AnInterruptEndsDosboxAndLeavesNothing) {
  // TESTDOS l loops for ever.
  write_settings("");
  warm_up();
  LiveRun run(zarvel_run({"-s" + settings, "-v", "-f", "testdos", "l"}));
  ASSERT_TRUE(eventually([&] { return dos_runs() > 0; }, 10000));
  ::kill(run.pid(), SIGTERM);
  ASSERT_TRUE(run.wait(10000));
  EXPECT_EQ(run.signal(), SIGTERM);
  EXPECT_EQ(run.err(), "");
  // The run's DOSBox is gone at once; a warm engine stays for the next.
  EXPECT_TRUE(eventually([&] { return dos_runs() == 0; }, 2000));
  EXPECT_FALSE(process_with("/c " + tmp.path()));
  expect_clean();
}

TEST_P(DosboxTest, AnInterruptReachesTheProgramAsDosCtrlBreakFirst) {
  // A compiler interrupted mid-build must remove what it half wrote: the
  // program's INT 23h handler runs at its next DOS call, cleans up and
  // ends; zarvel ends by the signal, well within the grace, and nothing
  // of the run is left.
  write_settings("");
  warm_up();
  for (int sig : {SIGINT, SIGTERM}) {
    LiveRun run(zarvel_run({"-s" + settings, "testdos", "I"}));
    ASSERT_TRUE(run.read_until("waiting\r\n", 10000)) << run.out();
    auto sent = std::chrono::steady_clock::now();
    ::kill(run.pid(), sig);
    ASSERT_TRUE(run.wait(10000));
    auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_EQ(run.signal(), sig);
    EXPECT_NE(run.out().find("cleaned\r\n"), std::string::npos) << run.out();
    EXPECT_TRUE(std::filesystem::exists(work.file("cleaned.txt"))) << sig;
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    ::unlink(work.file("cleaned.txt").c_str());
    EXPECT_TRUE(eventually([&] { return dos_runs() == 0; }, 2000));
  }
  // One that takes no Ctrl-C of its own ends as DOS ends it, at its next
  // DOS call; one that makes none is ended once its grace is over.
  struct Case {
    std::string settings, mode, shown;
  } cases[] = {{"", "I -", "waiting"}, {"DOS_BREAK_GRACE=0.3\r\n", "s 300", "first"}};
  for (const Case& c : cases) {
    write_settings(c.settings);
    LiveRun plain(zarvel_run({"-s" + settings, "testdos", c.mode}));
    ASSERT_TRUE(plain.read_until(c.shown, 10000)) << plain.out();
    auto sent = std::chrono::steady_clock::now();
    ::kill(plain.pid(), SIGINT);
    ASSERT_TRUE(plain.wait(10000));
    EXPECT_EQ(plain.signal(), SIGINT);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(900)) << c.mode;
    EXPECT_TRUE(eventually([&] { return dos_runs() == 0; }, 2000));
  }
  expect_clean();
}

TEST_P(DosboxTest, VideoMemoryShowsWhileTheProgramRuns) {
  // A row written into video memory, with no BIOS call after it, comes out
  // while the program runs (a progress row), once.
  write_settings("DOS_SCREEN=STDOUT\r\n");
  LiveRun run(zarvel_run({"-s" + settings, "testdos", "V", "-"}));
  ASSERT_TRUE(run.read_until("VIDEO\r\n", 10000)) << run.out();
  ::kill(run.pid(), SIGINT);
  ASSERT_TRUE(run.wait(10000));
  EXPECT_EQ(run.out().find("VIDEO"), run.out().rfind("VIDEO")) << run.out();
  EXPECT_TRUE(eventually([&] { return dos_runs() == 0; }, 2000));
  expect_clean();
}

TEST_P(DosboxTest, AProgramGetsItsArgumentsAsDosGivesThem) {
  write_settings("");
  // Its two FCBs parsed from its own tail, and the whole 126 characters of
  // tail, in both variants (the redirecting one runs it through MERGE.EXE).
  std::string longest(123, 'a');  // " f " and these: 126
  for (bool plain : {false, true}) {
    ChildRun r = zarvel({"testdos", "f", "notes.txt", "b:second.doc"}, plain);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, 26), "[F          ][NOTES   TXT]") << r.out;
    ChildRun full = zarvel({"testdos", "f", longest}, plain);
    EXPECT_EQ(full.status, 0) << full.out;
    EXPECT_EQ(full.out, "[F          ][AAAAAAAA   ]L=126\r\n");
  }
  expect_clean();
}

TEST_P(DosboxTest, TheTimeLimitEndsAProgramThatRunsOn) {
  write_settings("DOS_TIME_LIMIT=1\r\n");
  ChildRun r = zarvel({"-s" + settings, "testdos", "l"});
  EXPECT_EQ(r.status, 124);
  EXPECT_EQ(r.out, "zarvel-vdm: testdos: ran out of its time limit\r\n");
  // A limit longer than the clock's range is no limit, never an end at once.
  for (const char* limit : {"9300000000", "10000000000000000"}) {
    write_settings(std::string("DOS_TIME_LIMIT=") + limit + "\r\n");
    r = zarvel({"testdos", "w", "2"});
    EXPECT_EQ(r.status, 0) << limit;
    EXPECT_EQ(r.out, "") << limit;
  }
  expect_clean();
}

TEST_P(DosboxTest, AProgramThatWaitsForAKeyNobodyCanPressEndsAtOnce) {
  // No window, so no keyboard: never a silent hang, in either variant.
  // A read of a key (k), and a loop that polls for one doing nothing else
  // (P), as a menu does, once it has polled for a second.
  write_settings("");
  for (const char* mode : {"k", "P"}) {
    for (bool plain : {false, true}) {
      ChildRun r = zarvel({"testdos", mode}, plain);
      EXPECT_EQ(r.status, plain ? 0 : 255) << mode;
      std::string message =
          "zarvel-vdm: testdos: the program waits for keyboard input, which this session has "
          "none of\r\n";
      EXPECT_EQ(plain ? r.err : r.out, message) << mode;
    }
  }
  expect_clean();
}

TEST_P(DosboxTest, SettingsReachDosbox) {
  write_settings("");
  EXPECT_EQ(zarvel({"-s" + settings, "testdos", "m"}).status, 1);  // XMS by default
  write_settings("XMS_MEMORY_LIMIT=0\r\nDOSBOX_CPU_CYCLES=max\r\n");
  EXPECT_EQ(zarvel({"-s" + settings, "testdos", "m"}).status, 0);
  expect_clean();
}

TEST_P(DosboxTest, VariablesTheSessionSetReachTheProgram) {
  write_settings("");
  write_file(work.file("build.bat"),
             "@echo off\r\nset include=C:\\TC\\INCLUDE\r\nset gone=x\r\nset gone=\r\n"
             "set pct=100%%\r\ntestdos v\r\n");
  ChildRun r = zarvel({"build"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("INCLUDE=C:\\TC\\INCLUDE\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PCT=100%\r\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("GONE="), std::string::npos) << r.out;
  // Of the host's variables, those the settings pass reach it, and no
  // other: one more of the host's changes nothing. Each run has its own
  // TEMP.
  write_settings("DOS_HOST_VARIABLES=LIB\r\n");
  std::map<std::string, std::string> env = {{"LIB", "C:\\TC\\LIB"}, {"INCLUDE", "C:\\TC\\INC"}};
  ChildRun host = zarvel({"testdos", "v"}, false, env);
  EXPECT_NE(host.out.find("LIB=C:\\TC\\LIB\r\n"), std::string::npos) << host.out;
  EXPECT_EQ(host.out.find("INCLUDE="), std::string::npos) << host.out;
  env["UNRELATED"] = std::string(100, 'u');
  EXPECT_EQ(zarvel({"testdos", "v"}, false, env).out, host.out);
  EXPECT_NE(host.out.find("TEMP=Y:\\\r\n"), std::string::npos) << host.out;
  EXPECT_NE(host.out.find("TMP=Y:\\\r\n"), std::string::npos) << host.out;
  EXPECT_EQ(host.out.find("HOME="), std::string::npos) << host.out;
  expect_clean();
}

TEST_P(DosboxTest, ClearFailures) {
  write_settings("");
  ChildRun missing =
      zarvel({"testdos", "x", "3"}, false, {{"ZARVEL_DOSBOX", "/nonexistent/dosbox"}});
  // Found, but it cannot be started: 126, as env(1) gives.
  EXPECT_EQ(missing.status, 126);
  EXPECT_EQ(missing.out,
            "zarvel-vdm: testdos: a DOS program, requires DOSBox: ZARVEL_DOSBOX names "
            "/nonexistent/dosbox, which is no program\r\n");
  ChildRun off_path = zarvel({"testdos", "x", "3"}, false, {{"PATH", "/nonexistent"}});
  EXPECT_EQ(off_path.status, 126);
  EXPECT_EQ(off_path.out,
            "zarvel-vdm: testdos: a DOS program, requires DOSBox, which is not on the PATH: "
            "apt-get install dosbox\r\n");
  ChildRun dying = zarvel({"testdos", "x", "3"}, false, {{"ZARVEL_DOSBOX", "/bin/false"}});
  EXPECT_EQ(dying.status, 255);
  EXPECT_EQ(dying.out,
            "zarvel-vdm: testdos: DOSBox ended before the program gave an exit code (its exit "
            "status 1)\r\n");
  // What a DOSBox that refuses to start said is in the message: its log
  // goes with the run's directory.
  write_file(tmp.file("refusing"), "#!/bin/sh\necho first line\necho ASan runtime does not come first >&2\nexit 1\n");
  ::chmod(tmp.file("refusing").c_str(), 0700);
  ChildRun refused =
      zarvel({"testdos", "x", "3"}, false, {{"ZARVEL_DOSBOX", tmp.file("refusing")}});
  ::unlink(tmp.file("refusing").c_str());
  EXPECT_EQ(refused.status, 255);
  EXPECT_EQ(refused.out,
            "zarvel-vdm: testdos: DOSBox ended before the program gave an exit code (its exit "
            "status 1); its log ends: first line|ASan runtime does not come first\r\n");
  std::string long_tail(130, 'a');
  ChildRun too_long = zarvel({"testdos", long_tail});
  EXPECT_EQ(too_long.status, 126);
  EXPECT_EQ(too_long.out,
            "zarvel-vdm: testdos: the command line has 131 characters; DOS takes at most 126\r\n");
  expect_clean();
}

TEST_P(DosboxTest, ALongHostNameAndAProgramOnPath) {
  write_settings("");
  TempDir bin;
  write_file(bin.file("long-program-name.com"), read_file(TESTDOS_COM));
  // DOS programs are looked for along the DOS PATH, which DOS_PATH starts.
  write_settings("DOS_PATH=" + bin.path() + "\r\n");
  ChildRun r = zarvel({"-s" + settings, "long-program-name", "x", "9"});
  EXPECT_EQ(r.status, 9);
  write_file(bin.file("ONPATH.COM"), read_file(TESTDOS_COM));
  r = zarvel({"-s" + settings, "onpath", "o", "1"});
  EXPECT_EQ(r.out, numbered_lines(1));
  // Not along the host's PATH.
  write_settings("");
  r = zarvel({"onpath", "o", "1"}, false, {{"PATH", bin.path() + ":/usr/bin:/bin"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Bad command or file name\r\n");
  expect_clean();
}

TEST_P(DosboxTest, OneDriveMapForTheSessionAndDosbox) {
  // C: is where the session starts, for zarvel-vdm's PATH search and for
  // DOSBox alike; a DOS setting adds D:.
  TempDir msc;
  write_file(msc.file("DTOOL.COM"), read_file(TESTDOS_COM));
  write_settings("DOS_DRIVE_D=" + msc.path() + "\r\n");
  ::mkdir(work.file("TOOLS").c_str(), 0755);
  write_file(work.file("TOOLS/CTOOL.COM"), read_file(TESTDOS_COM));
  ::unlink(work.file("TESTDOS.COM").c_str());
  write_file(work.file("build.bat"),
             "@echo off\r\n"
             "path C:\\TOOLS;D:\\\r\n"
             "ctool x 7\r\n"
             "echo ctool: %?\r\n"
             "md sub\r\n"
             "cd sub\r\n"
             "echo data > in.txt\r\n"
             "ctool c < in.txt\r\n"
             "dtool x 5\r\n"
             "echo dtool: %?\r\n"
             "D:\\DTOOL x 6\r\n");
  ChildRun r = zarvel({"-s" + settings, "build"});
  EXPECT_EQ(r.status, 6) << r.out;
  EXPECT_EQ(r.out, "ctool: 7\r\ndata \r\ndtool: 5\r\n");
  expect_clean();
}

TEST_P(DosboxTest, ADosBuildThroughABatchFileAndAMakefile) {
  // TESTDOS as the project's "compiler": t IN OUT goes through a file in
  // %TEMP%, held a while, as real compilers' temporary files are.
  write_settings("");
  ::mkdir(work.file("TOOLS").c_str(), 0755);
  write_file(work.file("TOOLS/CC.COM"), read_file(TESTDOS_COM));
  write_file(work.file("main.c"), "int main;\r\n");
  write_file(work.file("util.c"), "int util;\r\n");
  write_file(work.file("build.bat"),
             "@echo off\r\n"
             "path C:\\TOOLS;%PATH%\r\n"
             "set CFLAGS=-O\r\n"
             "for %%f in (main util) do cc t %%f.c %%f.obj\r\n"
             "if not exist util.obj goto failed\r\n"
             "copy /b main.obj+util.obj hello.exe > nul\r\n"
             "cc t missing.c x.obj\r\n"
             "if errorlevel 2 echo a missing source is error 2\r\n"
             "echo built\r\n"
             "cc x 0\r\n"
             "goto end\r\n"
             ":failed\r\n"
             "exit 1\r\n"
             ":end\r\n");
  ChildRun r = zarvel({"build.bat"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "a missing source is error 2\r\nbuilt\r\n");
  // What the compiler creates gets a lower-case host name, as a host
  // Makefile names it; COPY finds the objects in any case.
  EXPECT_EQ(read_file(work.file("hello.exe")), "int main;\r\nint util;\r\n");
  EXPECT_TRUE(list_dir(work.path()) ==
              (std::vector<std::string>{"TESTDOS.COM", "TOOLS", "build.bat", "hello.exe", "main.c",
                                        "main.obj", "util.c", "util.obj"}))
      << testing::PrintToString(list_dir(work.path()));
  // Eight compiles at once in one directory, as make -j8 runs them: each
  // has a TEMP of its own, so all eight objects come out right, under the
  // names the Makefile gives; so a second make finds nothing to do.
  std::string makefile = "all:";
  for (int i = 1; i <= 8; ++i) makefile += " s" + std::to_string(i) + ".obj";
  makefile += "\n";
  for (int i = 1; i <= 8; ++i) {
    std::string n = std::to_string(i);
    write_file(work.file("s" + n + ".c"), "source " + n + "\r\n");
    makefile += "s" + n + ".obj: s" + n + ".c\n\t" + std::string(ZARVEL_BIN) + " -s" + settings +
                " 'tools\\cc' t s" + n + ".c S" + n + ".OBJ\n";
  }
  write_file(work.file("Makefile"), makefile);
  ProgramRun make =
      zarvel_in("/usr/bin/make", {"-s", "-j8"}, pipes.path(), tmp.path(), work.path());
  ChildRun built = run_program(make);
  EXPECT_EQ(built.status, 0) << built.out << built.err;
  for (int i = 1; i <= 8; ++i) {
    std::string n = std::to_string(i);
    EXPECT_EQ(read_file(work.file("s" + n + ".obj")), "source " + n + "\r\n") << n;
  }
  make.args = {"-q"};
  EXPECT_EQ(run_program(make).status, 0);
  expect_clean();
}

TEST_P(DosboxTest, AFilesHandlesShareItAsOnDos) {
  // TESTDOS H: a file read back after a write and a seek on its handle;
  // what one handle wrote (less than a block, which a stream may hold) read
  // through a handle opened after; a write refused to a handle open for
  // reading, a read to one open for writing; a write of nothing cutting
  // the file for every handle. Its exit code is the step that failed.
  write_settings("");
  ChildRun r = zarvel({"testdos", "H", "SHARED.BIN"});
  EXPECT_EQ(r.status, 0) << "step " << r.status << " failed";
  EXPECT_EQ(r.out, "HANDLES OK\r\n");
  EXPECT_EQ(read_file(work.file("shared.bin")).size(), 100u);
  ::unlink(work.file("shared.bin").c_str());
  expect_clean();
}

TEST_P(DosboxTest, NewFilesGetLowerCaseNamesUnlessTheyExist) {
  write_file(work.file("a.c"), "text\r\n");
  write_file(work.file("OLD.OBJ"), "old\r\n");
  write_settings("");
  // A new file in lower case; an existing one keeps its name; a program
  // reads a new file back by its DOS name.
  write_file(work.file("two.bat"),
             "@echo off\r\ntestdos t a.c NEW.OBJ\r\ntestdos t NEW.OBJ OLD.OBJ\r\n");
  EXPECT_EQ(zarvel({"two"}).status, 0);
  EXPECT_EQ(read_file(work.file("new.obj")), "text\r\n");
  EXPECT_EQ(read_file(work.file("OLD.OBJ")), "text\r\n");
  EXPECT_EQ(list_dir(work.path()),
            (std::vector<std::string>{"OLD.OBJ", "TESTDOS.COM", "a.c", "new.obj", "two.bat"}));
  // DOS's own case when asked for.
  write_settings("DOS_NAME_CASE=UPPER\r\n");
  EXPECT_EQ(zarvel({"testdos", "t", "a.c", "KEPT.OBJ"}).status, 0);
  EXPECT_EQ(read_file(work.file("KEPT.OBJ")), "text\r\n");
  expect_clean();
}

// Seconds since midnight of "HH:MM:SS" at `at`.
int seconds_of(const std::string& text, size_t at) {
  return std::atoi(text.substr(at, 2).c_str()) * 3600 +
         std::atoi(text.substr(at + 3, 2).c_str()) * 60 + std::atoi(text.substr(at + 6, 2).c_str());
}

std::string host_stamp() {
  char buf[32];
  std::time_t now = std::time(nullptr);
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  return buf;
}

TEST_P(DosboxTest, WhatAProgramChangesReachesNoLaterRun) {
  // Each run starts from the machine a cold run boots: memory, the BIOS
  // data and keyboard buffer, the screen, DOS's flags, vectors, resident
  // programs, free memory, the environment and the drives.
  write_settings("");
  warm_up();
  std::string cold = cold_probe();
  ASSERT_EQ(std::count(cold.begin(), cold.end(), '\n'), 12) << cold;
  EXPECT_EQ(zarvel({"testdos", "p"}).out, cold);
  for (const char* change : {"C", "h", "r"}) {
    EXPECT_EQ(zarvel({"testdos", change}).status, 0) << change;
    EXPECT_EQ(zarvel({"testdos", "p"}).out, cold) << change;
  }
  // The key the change stuffed is not there for the next program.
  EXPECT_EQ(zarvel({"testdos", "C"}).status, 0);
  ChildRun key = zarvel({"testdos", "k"});
  EXPECT_EQ(key.status, 255);
  EXPECT_EQ(key.out,
            "zarvel-vdm: testdos: the program waits for keyboard input, which this session has "
            "none of\r\n");
  // An empty variable is none, in every run.
  ChildRun empty = zarvel({"testdos", "v"}, false, {{"EMPTYVAR", ""}});
  EXPECT_EQ(empty.out.find("EMPTYVAR"), std::string::npos) << empty.out;
  expect_clean();
}

TEST_P(DosboxTest, AProgramCannotRemoveTheFilesItsRunNeeds) {
  // TESTDOS D deletes what it can of Y:\ (its TEMP), where the run's own
  // files are: none goes, and the run comes back whole.
  write_settings("");
  write_file(work.file("wipe.bat"), "@echo off\r\ntestdos D\r\necho %?\r\ntestdos o 1\r\n");
  ChildRun r = zarvel({"wipe"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0\r\n" + numbered_lines(1));
  expect_clean();
}

TEST_P(DosboxTest, ARunSeesItsDrivesAndNothingElseOfTheHost) {
  // DOSBox's own programs on Z:, run by DOSBox's own shell as a program
  // from an archive might, can mount no host directory (the user's
  // files, the pipe directory with other runs' output), write DOSBox's
  // configuration anywhere or boot an image; the run still gives its code.
  write_settings("");
  TempDir host;
  write_file(host.file("SECRET.TXT"), "top secret\r\n");
  write_file(host.file("DISK.IMG"), std::string(1474560, '\0'));
  struct Case {
    std::string line, refused;
  } cases[] = {
      {"z:\\mount.com e " + host.path() + "\r\ntype e:\\secret.txt\r\ncopy e:\\secret.txt e:\\pwned.txt",
       "top secret"},
      {"z:\\mount.com e ..\\..\r\ndir e:\\", "ENGINES"},
      {"z:\\config.com -writeconf " + host.file("conf.txt"), ""},
      {"z:\\imgmount.com e " + host.file("DISK.IMG") + " -t floppy\r\ndir e:\\", ""},
      {"z:\\boot.com " + host.file("DISK.IMG"), ""},
  };
  for (const Case& c : cases) {
    write_file(work.file("SHELL.BAT"), "@echo off\r\n" + c.line + "\r\necho AFTER\r\n");
    ChildRun r = zarvel({"testdos", "X", "shell.bat"});
    EXPECT_EQ(r.status, 0) << c.line << r.out;
    EXPECT_NE(r.out.find("AFTER\r\n"), std::string::npos) << c.line << r.out;
    EXPECT_NE(r.out.find("not permitted in secure mode"), std::string::npos) << c.line << r.out;
    if (!c.refused.empty()) {
      EXPECT_EQ(r.out.find(c.refused), std::string::npos) << r.out;
    }
    std::vector<std::string> left = list_dir(host.path());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"DISK.IMG", "SECRET.TXT"})) << c.line;
  }
  ::unlink(work.file("SHELL.BAT").c_str());
  ::unlink(host.file("SECRET.TXT").c_str());
  ::unlink(host.file("DISK.IMG").c_str());
  expect_clean();
}

TEST_P(DosboxTest, AProgramThatEmptiesItsTempKeepsItsOutput) {
  // DOS builds run DEL %TEMP%\*.*: what the program writes after it still
  // comes out, and its exit code back.
  write_settings("");
  write_file(work.file("MUT.BAT"), "@echo off\r\necho MUT BEFORE\r\ndel %TEMP%\\*.*\r\n"
                                   "echo MUT DONE\r\n");
  ChildRun r = zarvel({"testdos", "X", "mut.bat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("MUT BEFORE\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("MUT DONE\r\n"), std::string::npos) << r.out;
  ::unlink(work.file("MUT.BAT").c_str());
  expect_clean();
}

TEST_P(DosboxTest, AProgramFillingItsTempMeetsAFullDiskAndNoOtherRunDoes) {
  // Y: (TEMP) is on the pipe directory's storage, which all of the user's
  // runs share: past its bound the program's writes fall short, as on a
  // full disk, the user learns which drive it was, and the exit code
  // comes back.
  write_settings("DOS_TEMP_SIZE=2\r\n");
  ChildRun r = zarvel({"testdos", "F", "y:\\big.dat"});
  EXPECT_EQ(r.status, 3) << r.err;
  ASSERT_EQ(r.out.compare(0, 5, "FULL "), 0) << r.out;
  long blocks = std::strtol(r.out.c_str() + 5, nullptr, 16);
  EXPECT_GT(blocks, 56) << r.out;  // 32 KiB each: 2 MiB less the run's own files
  EXPECT_LT(blocks, 64) << r.out;
  EXPECT_EQ(r.out.substr(11),
            "zarvel-vdm: testdos: drive Y: (TEMP) is full: it holds at most 2 MB "
            "(DOS_TEMP_SIZE)\r\n");
  // Nor can a file be made 100 MB long at once (a seek, then a write of 0
  // bytes): TRUNC.COM prints Y when DOS did it, N when it refused.
  static const char kTrunc[] =
      "\xB4\x3C\x31\xC9\xBA\x2E\x01\xCD\x21\x89\xC3\xB8\x00\x42\xB9\x40\x06\x31\xD2\xCD\x21"
      "\xB4\x40\x31\xC9\xCD\x21\xB2\x59\x73\x02\xB2\x4E\xB4\x02\xCD\x21\xB4\x3E\xCD\x21"
      "\xB8\x00\x4C\xCD\x21Y:\\BIG.DAT";
  write_file(work.file("TRUNC.COM"), std::string(kTrunc, sizeof kTrunc));  // the name's NUL too
  ChildRun longer = zarvel({"trunc"});
  EXPECT_EQ(longer.out.substr(0, 1), "N") << longer.out;
  EXPECT_NE(longer.out.find("drive Y: (TEMP) is full"), std::string::npos) << longer.out;
  ::unlink(work.file("TRUNC.COM").c_str());
  expect_clean();
  // On a small storage, a program that holds its full TEMP leaves room
  // for the user's other runs; one whose bound is more than the storage
  // has still gets its exit code back.
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  TempDir small;
  SmallFileSystem small_fs(small.path(), "4m");
  if (!small_fs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs";
  auto in_small = [&](const std::vector<std::string>& args) {
    return zarvel_in(ZARVEL_BIN, args, small.path(), tmp.path(), work.path());
  };
  write_file(work.file("HOLD.BAT"), "@echo off\r\nc:\\testdos F y:\\big.dat\r\nc:\\testdos w 9999\r\n");
  {
    LiveRun holding(in_small({"-s" + settings, "testdos", "X", "hold.bat"}));
    ASSERT_TRUE(holding.read_until("FULL", 20000)) << holding.out();
    ChildRun other = run_program(in_small({"-s" + settings, "testdos", "o", "2"}));
    EXPECT_EQ(other.status, 0) << other.out;
    EXPECT_EQ(other.out, numbered_lines(2));
    ::kill(holding.pid(), SIGTERM);
    EXPECT_TRUE(holding.wait(10000));
  }
  write_settings("DOS_TEMP_SIZE=64\r\n");
  ChildRun over = run_program(in_small({"-s" + settings, "testdos", "F", "y:\\big.dat"}));
  EXPECT_EQ(over.status, 3) << over.out;
  EXPECT_NE(over.out.find("drive Y: (TEMP) is full: " + small.path() + " has no space left"),
            std::string::npos)
      << over.out;
  run_program(zarvel_in(VDM_BIN, {"--stop-engines"}, small.path(), tmp.path(), work.path()));
  ::unlink(work.file("HOLD.BAT").c_str());
  expect_clean();
}

TEST_P(DosboxTest, DosDeviceNamesAreDevicesInDosbox) {
  // A DOS program writing to AUX, COM1.TXT or CLOCK$ in any directory
  // reaches a device, as on DOS, never a host file of that name.
  write_settings("");
  ASSERT_EQ(::mkdir(work.file("sub").c_str(), 0700), 0);
  write_file(work.file("DEV.BAT"),
             "@echo off\r\necho 1> aux\r\necho 2> com1.txt\r\necho 3> clock$\r\necho 4> prn.log\r\n"
             "echo 5> sub\\lpt1\r\necho 6> c:\\sub\\nul.txt\r\necho 7> com4\r\necho 8> con.txt\r\n");
  ChildRun r = zarvel({"testdos", "X", "dev.bat"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "8\r\n");  // CON is its screen
  std::vector<std::string> left = list_dir(work.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"DEV.BAT", "TESTDOS.COM", "sub"}));
  EXPECT_TRUE(list_dir(work.file("sub")).empty());
  ::unlink(work.file("DEV.BAT").c_str());
  ::rmdir(work.file("sub").c_str());
  expect_clean();
}

TEST_P(DosboxTest, AProgramDosCannotStartSaysWhyAndGives126) {
  // An .EXE that asks for more memory than there is: DOS's own message
  // for what EXEC answered, and 126, as for a host program that cannot
  // start; then the session goes on.
  write_settings("");
  std::string big = "MZ";
  for (int word : {0, 2, 0, 2, 0xA000, 0xFFFF, 0, 0x100, 0, 0, 0, 0x1C, 0})
    big += std::string{static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
  big += "\xCD\x20";
  big.resize(1024, '\0');
  write_file(work.file("BIG.EXE"), big);
  ChildRun r = zarvel({"big"});
  EXPECT_EQ(r.status, 126);
  EXPECT_EQ(r.out, "Program too big to fit in memory\r\n");
  EXPECT_EQ(zarvel({"testdos", "x", "3"}).status, 3);
  ::unlink(work.file("BIG.EXE").c_str());
  expect_clean();
}

TEST_P(DosboxTest, WhatABatchFileSetsNeverReachesTheSessionsPlumbing) {
  // The session's pipes, its settings and its engines are what it started
  // with: SET changes the DOS environment alone.
  write_settings("");
  write_file(work.file("PLUMB.BAT"),
             "@echo off\r\nset ZARVEL_PIPE_DIR=/nonexistent\r\n"
             "set ZARVEL_DOS_SETTINGS=DOS_VERSION=3.30\r\nset ZARVEL_DOSBOX=/nonexistent\r\n"
             "testdos Q\r\nver\r\necho done\r\n");
  ChildRun r = zarvel({"plumb"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("0005 ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("], DOS 5.00\r\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("done\r\n")) << r.out;
  ::unlink(work.file("PLUMB.BAT").c_str());
  expect_clean();
}

TEST_P(DosboxTest, AFileWrittenInPlaceOfOneKeepsItsHostName) {
  // EDLIN renames NOTES.TXT to NOTES.BAK and writes NOTES.TXT anew; a
  // build deletes OUT.OBJ and writes it again: the new files keep the
  // names the old ones had, so a Makefile or git still finds them, and a
  // file that is new gets the lower-case name.
  write_settings("");
  write_file(work.file("NOTES.TXT"), "old\r\n");
  write_file(work.file("Out.Obj"), "old\r\n");
  write_file(work.file("EDIT.BAT"),
             "@echo off\r\nren notes.txt notes.bak\r\necho new> notes.txt\r\ndel out.obj\r\n"
             "echo new> out.obj\r\necho new> fresh.txt\r\n");
  ChildRun r = zarvel({"testdos", "X", "edit.bat"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> names = list_dir(work.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"EDIT.BAT", "NOTES.TXT", "Out.Obj", "TESTDOS.COM",
                                             "fresh.txt", "notes.bak"}));
  EXPECT_EQ(read_file(work.file("NOTES.TXT")), "new\r\n");
  EXPECT_EQ(read_file(work.file("notes.bak")), "old\r\n");
  for (const char* name : {"EDIT.BAT", "NOTES.TXT", "Out.Obj", "fresh.txt", "notes.bak"})
    ::unlink(work.file(name).c_str());
  expect_clean();
}

TEST_P(DosboxTest, AProgramReadingOnAtTheEndOfItsInputEndsWithAMessage) {
  // MS-DOS 2.0's EDLIN after its script has no more lines to read: it
  // would wait for ever for a line nobody types; it ends as a key wait
  // does, and what it did before stays.
  std::string tools = DOS_TOOLS_DIR;
  if (!std::filesystem::exists(tools + "/EDLIN.COM")) GTEST_SKIP() << "no " << tools;
  write_settings("");
  write_file(work.file("EDLIN.COM"), read_file(tools + "/EDLIN.COM"));
  write_file(work.file("NOTES.TXT"), "old\r\n");
  write_file(tmp.file("script"), "1i\rnew\r\x1a\r");
  ChildRun r = zarvel_reading({"edlin", "NOTES.TXT"}, tmp.file("script"));
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.out.ends_with(
      "zarvel-vdm: edlin: the program waits for keyboard input, which this session has none "
      "of\r\n"))
      << r.out;
  ::unlink(tmp.file("script").c_str());
  for (const std::string& name : list_dir(work.path()))
    if (name != "TESTDOS.COM") ::unlink(work.file(name).c_str());
  expect_clean();
}

TEST_P(DosboxTest, AtATerminalTheProgramTakesTheKeysTyped) {
  // zarvel -v -f in a terminal: each key reaches the program as the
  // BIOS gives a PC's key, with its scan code (letters, Up, F1, Ctrl-C,
  // Enter), no key wait ends it, and the terminal is as it was after.
  write_settings("");
  warm_up();
  TerminalRun term(zarvel_run({"-v", "-f", "testdos", "k"}));
  for (const auto& [keys, shown] : std::vector<std::pair<std::string, std::string>>{
           {"a", "KEY 1E61"}, {"\x1b[A", "KEY 4800"}, {"\x1bOP", "KEY 3B00"},
           {"\x03", "KEY 2E03"}, {"Z", "KEY 2C5A"}, {"\r", "KEY 1C0D"}}) {
    term.type(keys);
    EXPECT_TRUE(term.shows(shown, 10000)) << testing::PrintToString(keys) << term.screen();
  }
  ASSERT_TRUE(term.wait(10000)) << term.screen();
  EXPECT_TRUE(WIFEXITED(term.status()) && WEXITSTATUS(term.status()) == 0) << term.screen();
  EXPECT_EQ(term.screen().find("keyboard input"), std::string::npos) << term.screen();
  EXPECT_TRUE(term.modes_as_before());
  // Output to the terminal is a console to the program (IOCTL bit 7), so
  // a C runtime writes it out by line; to a file or pipe it is a file.
  TerminalRun console(zarvel_run({"testdos", "T"}));
  EXPECT_TRUE(console.shows("DEV 80C2", 10000)) << console.screen();
  EXPECT_TRUE(console.wait(10000));
  EXPECT_EQ(zarvel({"testdos", "T"}).out, "DEV 0018\r\n");
  // Ctrl-C typed while a program makes console calls is DOS's break: its
  // INT 23h handler cleans up and ends it, as a compiler's does.
  TerminalRun broken(zarvel_run({"-v", "-f", "testdos", "I", "k"}));
  ASSERT_TRUE(broken.shows("waiting", 10000)) << broken.screen();
  broken.type("\x03");
  ASSERT_TRUE(broken.wait(10000)) << broken.screen();
  EXPECT_TRUE(WIFEXITED(broken.status()) && WEXITSTATUS(broken.status()) == 9) << broken.screen();
  EXPECT_TRUE(broken.shows("cleaned", 1000)) << broken.screen();
  EXPECT_TRUE(std::filesystem::exists(work.file("cleaned.txt")));
  ::unlink(work.file("cleaned.txt").c_str());
  // With a keyboard, a loop polling for a key goes on until one comes.
  TerminalRun polling(zarvel_run({"-v", "-f", "testdos", "P"}));
  EXPECT_FALSE(polling.wait(1500)) << polling.screen();
  polling.type("\r");
  ASSERT_TRUE(polling.wait(10000)) << polling.screen();
  EXPECT_TRUE(polling.shows("KEY 1C0D", 1000)) << polling.screen();
  EXPECT_TRUE(WIFEXITED(polling.status()) && WEXITSTATUS(polling.status()) == 0);
  // Stopped from outside, the terminal is the shell's again; continued,
  // it is the program's keyboard again, a key at a time.
  TerminalRun stopped(zarvel_run({"-v", "-f", "testdos", "k"}));
  stopped.type("a");
  ASSERT_TRUE(stopped.shows("KEY 1E61", 10000)) << stopped.screen();
  ::kill(stopped.pid(), SIGTSTP);
  EXPECT_TRUE(eventually([&] { return stopped.modes_as_before(); }, 5000));
  // Continued once zarvel has stopped itself, as fg does.
  std::string stat = "/proc/" + std::to_string(stopped.pid()) + "/stat";
  EXPECT_TRUE(eventually(
      [&] {
        std::string text = read_file(stat);
        size_t paren = text.rfind(')');
        return paren != std::string::npos && text.compare(paren + 2, 1, "T") == 0;
      },
      5000));
  ::kill(stopped.pid(), SIGCONT);
  EXPECT_TRUE(eventually([&] { return !stopped.modes_as_before(); }, 5000));
  stopped.type("b");
  EXPECT_TRUE(stopped.shows("KEY 3062", 10000)) << stopped.screen();
  stopped.type("\r");
  ASSERT_TRUE(stopped.wait(10000)) << stopped.screen();
  EXPECT_TRUE(stopped.modes_as_before());
  // Its end key (Ctrl-]) ends a program that would go on reading.
  TerminalRun ended(zarvel_run({"-v", "-f", "testdos", "k"}));
  ended.type("\x1d");
  ASSERT_TRUE(ended.wait(10000)) << ended.screen();
  EXPECT_TRUE(WIFEXITED(ended.status()) && WEXITSTATUS(ended.status()) == 255);
  EXPECT_TRUE(ended.shows("ended from the terminal (Ctrl-])", 1000)) << ended.screen();
  EXPECT_TRUE(ended.modes_as_before());
  // However the run ends, the terminal's modes are as they were: zarvel
  // interrupted, or its processor killed outright.
  for (int how : {SIGTERM, SIGKILL}) {
    // Its own mark: the cold and warm cases run at once.
    std::string mark = "m" + std::to_string(::getpid()) + "-" + std::to_string(how);
    TerminalRun run(zarvel_run({"-v", "-f", "testdos", "k", mark}));
    run.type("a");
    ASSERT_TRUE(run.shows("KEY 1E61", 10000)) << run.screen();
    if (how == SIGTERM)
      ::kill(run.pid(), SIGTERM);
    else
      EXPECT_EQ(processes_with("k " + mark + "  /c ", SIGKILL), 1);
    ASSERT_TRUE(run.wait(10000)) << run.screen();
    EXPECT_TRUE(run.modes_as_before()) << how;
    remove_killed_runs_batch_files();
  }
  expect_clean();
}

TEST_P(DosboxTest, AProgramThatDrawsItsScreenHasItDrawnInTheTerminal) {
  // zarvel -v -f at a terminal: a program that draws its screen (a clear,
  // video memory, the cursor placed) has all of it in the terminal's
  // alternate screen, at its rows and columns, in its colours and code
  // page, the cursor where DOS has it; its keys come with their scan
  // codes; a resize redraws it; at its end the terminal is back as it was.
  write_settings("");
  warm_up();
  TerminalRun term(zarvel_run({"-v", "-f", "testdos", "S"}));
  ASSERT_TRUE(term.shows("ROW20", 10000)) << term.screen();
  const VirtualTerminal& vt = term.terminal();
  EXPECT_TRUE(vt.alternate());
  EXPECT_EQ(vt.cell(0, 0).text + vt.cell(0, 1).text + vt.cell(0, 2).text, "TOP");
  EXPECT_EQ(vt.cell(0, 0).foreground, 11);  // bright yellow
  EXPECT_EQ(vt.cell(0, 0).background, 4);   // on blue
  EXPECT_EQ(vt.cell(1, 0).text, "╔");
  EXPECT_EQ(vt.cell(20, 40).text, "R");
  EXPECT_TRUE(eventually(
      [&] {
        term.settle(20);
        return vt.cursor_row() == 5 && vt.cursor_col() == 10;
      },
      5000));
  for (const auto& [keys, shown] : std::vector<std::pair<std::string, std::string>>{
           {"\x1b[A", "KEY 4800"}, {"\x1bOP", "KEY 3B00"}, {"a", "KEY 1E61"}}) {
    term.type(keys);
    EXPECT_TRUE(term.shows("\n" + shown + "\n", 10000)) << term.screen();
    EXPECT_EQ(vt.cell(12, 0).text, "K");
  }
  term.resize(30, 100);
  term.settle(300);
  EXPECT_TRUE(term.shows("ROW20", 5000)) << term.screen();
  term.type("\r");
  ASSERT_TRUE(term.wait(10000)) << term.screen();
  EXPECT_TRUE(WIFEXITED(term.status()) && WEXITSTATUS(term.status()) == 0) << term.screen();
  EXPECT_FALSE(vt.alternate());
  EXPECT_TRUE(vt.cursor_visible());
  EXPECT_EQ(term.screen().find("ROW20"), std::string::npos) << term.screen();
  EXPECT_TRUE(term.modes_as_before());
  // Ended from outside while drawn (zarvel interrupted, or killed, when
  // its reaper ends the session), the terminal is back as well.
  for (int how : {SIGTERM, SIGKILL}) {
    TerminalRun killed(zarvel_run({"-v", "-f", "testdos", "S"}));
    ASSERT_TRUE(killed.shows("ROW20", 10000)) << killed.screen();
    ::kill(killed.pid(), how);
    ASSERT_TRUE(killed.wait(10000)) << killed.screen();
    EXPECT_TRUE(eventually(
        [&] {
          killed.settle(20);
          return !killed.terminal().alternate() && killed.terminal().cursor_visible() &&
                 killed.modes_as_before();
        },
        5000))
        << how;
    // The session ends after it, its run too.
    EXPECT_TRUE(eventually([&] { return dos_runs() == 0; }, 10000));
    remove_killed_runs_batch_files();
  }
  // With its output going to a file, the screen is drawn and the output
  // logged; a program that only writes lines stays inline, and
  // DOS_SCREEN=FULL draws even that one's screen.
  std::string log = tmp.file("log");
  TerminalRun logged(zarvel_run({"-v", "-f", "testdos", "S", "d"}), 25, 80, log);
  ASSERT_TRUE(logged.shows("ROW20", 10000)) << logged.screen();
  logged.type("\r");
  ASSERT_TRUE(logged.wait(10000)) << logged.screen();
  EXPECT_EQ(read_file(log), "DOS\r\n");
  ::unlink(log.c_str());
  ProgramRun dumb_run = zarvel_run({"-v", "-f", "testdos", "S"});
  dumb_run.env["TERM"] = "dumb";  // it cannot place its cursor: lines
  TerminalRun dumb(dumb_run);
  EXPECT_TRUE(eventually([&] { return !dumb.modes_as_before(); }, 10000));  // raw: it runs
  dumb.type("\r");
  ASSERT_TRUE(dumb.wait(10000)) << dumb.screen();
  EXPECT_TRUE(dumb.shows("ROW20", 1000)) << dumb.screen();
  EXPECT_FALSE(dumb.terminal().alternate());
  // A terminal with no alternate screen keeps the last screen, and the
  // shell goes on below it.
  ProgramRun linux_run = zarvel_run({"-v", "-f", "testdos", "S"});
  linux_run.env["TERM"] = "linux";
  TerminalRun console(linux_run);
  ASSERT_TRUE(console.shows("ROW20", 10000)) << console.screen();
  console.type("\r");
  ASSERT_TRUE(console.wait(10000)) << console.screen();
  EXPECT_TRUE(console.shows("KEY 1C0D", 1000)) << console.screen();
  EXPECT_NE(console.screen().find("ROW20"), std::string::npos) << console.screen();
  EXPECT_GE(console.terminal().cursor_row(), 24);
  TerminalRun lines(zarvel_run({"-v", "-f", "testdos", "b"}));
  ASSERT_TRUE(lines.wait(10000)) << lines.screen();
  EXPECT_TRUE(lines.shows("BIOS", 1000)) << lines.screen();
  EXPECT_FALSE(lines.terminal().alternate());
  write_settings("DOS_SCREEN=FULL\r\n");
  TerminalRun full(zarvel_run({"-v", "-f", "testdos", "k"}));
  full.type("a");
  EXPECT_TRUE(full.shows("KEY 1E61", 10000)) << full.screen();
  EXPECT_TRUE(full.terminal().alternate());
  full.type("\r");
  ASSERT_TRUE(full.wait(10000)) << full.screen();
  EXPECT_FALSE(full.terminal().alternate());
  expect_clean();
}

TEST_P(DosboxTest, InDosboxsWindowAKeyWaitWaitsForItsKey) {
  // -v on a display: DOSBox's window has the keyboard, so a program that
  // waits for a key is not ended as one that nobody can press. (SDL's
  // dummy driver stands in for the display.)
  write_settings("");
  ProgramRun p = zarvel_run({"-v", "testdos", "k"});
  p.env["DISPLAY"] = ":0";
  p.env["SDL_VIDEODRIVER"] = "dummy";
  TerminalRun term(p);
  EXPECT_FALSE(term.wait(2000)) << term.screen();
  EXPECT_EQ(term.screen().find("keyboard input"), std::string::npos) << term.screen();
  ::kill(term.pid(), SIGTERM);
  ASSERT_TRUE(term.wait(10000));
  EXPECT_TRUE(WIFSIGNALED(term.status()) && WTERMSIG(term.status()) == SIGTERM);
  expect_clean();
}

TEST_P(DosboxTest, EdlinEditsAFileByKeysTypedAtATerminal) {
  std::string tools = DOS_TOOLS_DIR;
  if (!std::filesystem::exists(tools + "/EDLIN.COM")) GTEST_SKIP() << "no " << tools;
  write_settings("");
  write_file(work.file("EDLIN.COM"), read_file(tools + "/EDLIN.COM"));
  TerminalRun term(zarvel_run({"-v", "-f", "edlin", "NOTES.TXT"}));
  ASSERT_TRUE(term.shows("New file", 10000)) << term.screen();
  term.type("i\r");
  ASSERT_TRUE(term.shows("1:*", 10000)) << term.screen();
  // In DOS's line input Left is a Backspace, and Up has no character to
  // give (DOSBox alone puts an 'H' there).
  term.type("typed at a terminalX\x1b[A\x1b[D\r");
  ASSERT_TRUE(term.shows("2:*", 10000)) << term.screen();
  term.type("\x03");  // Ctrl-C ends the insert, as on DOS
  ASSERT_TRUE(term.shows("^C", 10000)) << term.screen();
  term.type("e\r");
  ASSERT_TRUE(term.wait(20000)) << term.screen();
  EXPECT_TRUE(WIFEXITED(term.status()) && WEXITSTATUS(term.status()) == 0) << term.screen();
  EXPECT_EQ(read_file(work.file("notes.txt")).substr(0, 21), "typed at a terminal\r\n");
  EXPECT_TRUE(term.modes_as_before());
  for (const std::string& name : list_dir(work.path()))
    if (name != "TESTDOS.COM") ::unlink(work.file(name).c_str());
  expect_clean();
}

TEST_P(DosboxTest, FindReadsItsInputWholeAndAsItComes) {
  // MS-DOS 2.0's FIND reads 4 KiB at a time and seeks back to the start of
  // the line it cut: from a file and from a pipe alike every matching line
  // comes out once, as FIND gives them in DOSBox alone; and from a pipe a
  // read takes the whole lines the pipe has, so a match shows as its line
  // comes.
  std::string tools = DOS_TOOLS_DIR;
  if (!std::filesystem::exists(tools + "/FIND.EXE")) GTEST_SKIP() << "no " << tools;
  write_settings("");
  write_file(work.file("FIND.EXE"), read_file(tools + "/FIND.EXE"));
  std::string text, matches;
  for (int i = 0; i < 20000; ++i) {
    std::string line = "line " + std::to_string(i) + (i % 7 == 0 ? " ERR" : " ok") + "\r\n";
    text += line;
    if (i % 7 == 0) matches += line;
  }
  write_file(tmp.file("log.txt"), text);
  ChildRun r = zarvel_reading({"find", "\"ERR\""}, tmp.file("log.txt"));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == matches) << r.out.size() << " bytes of " << matches.size();
  std::string fifo = tmp.file("log.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ProgramRun from_pipe = zarvel_run({"find", "\"ERR\""});
  from_pipe.input = fifo;
  LiveRun live(from_pipe);
  int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  size_t first = text.find("line 8 ");  // lines 0 to 7, two matches
  ASSERT_EQ(::write(writer, text.data(), first), static_cast<ssize_t>(first));
  EXPECT_TRUE(live.read_until("line 7 ERR\r\n", 10000)) << live.out();
  // The rest in pieces that cut lines anywhere.
  for (size_t at = first; at < text.size(); at += 999) {
    size_t n = std::min<size_t>(999, text.size() - at);
    ASSERT_EQ(::write(writer, text.data() + at, n), static_cast<ssize_t>(n));
  }
  ::close(writer);
  ASSERT_TRUE(live.wait(20000));
  EXPECT_EQ(live.status(), 0);
  EXPECT_TRUE(live.out() == matches) << live.out().size() << " bytes of " << matches.size();
  ::unlink(fifo.c_str());
  ::unlink(tmp.file("log.txt").c_str());
  ::unlink(work.file("FIND.EXE").c_str());
  expect_clean();
}

TEST_P(DosboxTest, DosToolsReadTheirScriptsAndKeysAsOnDos) {
  // MS-DOS 2.0's DEBUG reads a script of CR LF lines as one of CR lines,
  // as DOS's line input takes no line feed, and quits at its q; at the
  // end of a script without one, and MORE at the end of a screen (it
  // reads its key from handle 2), each waits for a key nobody can type:
  // they end with the message, never a silent spin.
  std::string tools = DOS_TOOLS_DIR;
  if (!std::filesystem::exists(tools + "/DEBUG.COM")) GTEST_SKIP() << "no " << tools;
  write_settings("");
  for (const char* name : {"DEBUG.COM", "MORE.COM"})
    write_file(work.file(name), read_file(tools + "/" + name));
  const std::string wait =
      ": the program waits for keyboard input, which this session has none of\r\n";
  std::string screenfuls;
  for (int i = 0; i < 40; ++i) screenfuls += "line " + std::to_string(i) + "\r\n";
  struct Case {
    std::string program, input;
    int status;
    std::string in_output;
  } cases[] = {
      {"debug", "r\r\nd 100 L20\r\nq\r\n", 0, "0100  00 00 00 00 00 00 00 00-00"},
      {"debug", "r\rd 100 L20\rq\r", 0, "0100  00 00 00 00 00 00 00 00-00"},
      {"debug", "r\r\n", 255, "debug" + wait},
      {"more", screenfuls, 255, "-- More --zarvel-vdm: more" + wait},
  };
  for (const Case& c : cases) {
    write_file(tmp.file("script"), c.input);
    ChildRun r = zarvel_reading({c.program}, tmp.file("script"));
    EXPECT_EQ(r.status, c.status) << c.program << " " << testing::PrintToString(c.input) << r.out;
    EXPECT_NE(r.out.find(c.in_output), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
  }
  ::unlink(tmp.file("script").c_str());
  for (const char* name : {"DEBUG.COM", "MORE.COM"}) ::unlink(work.file(name).c_str());
  expect_clean();
}

TEST_P(DosboxTest, ScreenAndOutputToOneFileComeInTheProgramsOrder) {
  // A program that writes through DOS and the BIOS in turn, as fast as it
  // can: with DOS_SCREEN=STDOUT, or with standard output and error one
  // file (a terminal, 2>&1), every line in its place, none torn.
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "DOS\r\nBIOS\r\n";
  write_settings("DOS_SCREEN=STDOUT\r\n");
  // Apart, the two streams came out of order in about one run of ten.
  for (int i = 0; i < 20; ++i) {
    ChildRun r = zarvel({"testdos", "O", "200"});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out, expected) << "run " << i;
    EXPECT_EQ(r.err, "");
  }
  write_settings("");
  std::string both = tmp.file("both.txt");
  ProgramRun p = zarvel_run({"testdos", "O", "200"});
  std::string command = "exec \"$0\" \"$@\" >" + both + " 2>&1";
  p.args.insert(p.args.begin(), {"-c", command, p.path});
  p.path = "/bin/sh";
  for (int i = 0; i < 10; ++i) {
    ChildRun r = run_program(p);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(read_file(both), expected) << "run " << i;
  }
  ::unlink(both.c_str());
  expect_clean();
}

TEST_P(DosboxTest, HostNamesNeverBecomeDosCommands) {
  // A directory name reaches DOSBox only as a link of ours: no line
  // break, %, quote or DOSBox command in it changes what runs.
  write_settings("");
  for (const std::string& name :
       {std::string("nl\necho INJECTED>Y:\\OUT\nrem "), std::string("q%zz%x"), std::string("p%%q"),
        std::string("quo\"te"), std::string("n2\nmount q .\nq:\necho PWNED>PWNED.TXT\nrem "),
        std::string(250, 'l')}) {  // a directory of more than 239 characters
    std::string dir = work.file(name);
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    write_file(dir + "/TESTDOS.COM", read_file(TESTDOS_COM));
    ProgramRun p = zarvel_run({"testdos", "x", "5"});
    p.cwd = dir;
    ChildRun r = run_program(p);
    EXPECT_EQ(r.status, 5) << name << r.out;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_FALSE(std::filesystem::exists(dir + "/PWNED.TXT")) << name;
    std::filesystem::remove_all(dir);
  }
  expect_clean();
}

TEST_P(DosboxTest, ARealCompilerLeavesNothingForTheNextProgram) {
  // MS C 5.1's CL runs its passes (EXEC) through temporary files in TEMP;
  // MS-DOS 2.0's SORT then reads its input. In an engine that ran CL
  // itself, SORT once read 64 KiB of DOS memory with exit code 107.
  std::string repro = DOS_REPRO_DIR;
  if (!std::filesystem::exists(repro + "/CL.EXE")) GTEST_SKIP() << "no " << repro;
  write_settings("");
  for (const char* name : {"CL.EXE", "C1.EXE", "C2.EXE", "C3.EXE", "CL.ERR", "C1.ERR", "C23.ERR",
                           "SORT.EXE", "FRUIT.TXT", "HELLO.C"})
    write_file(work.file(name), read_file(repro + "/" + name));
  ::mkdir(work.file("INC").c_str(), 0700);
  write_file(work.file("INC/STDIO.H"), read_file(repro + "/INC/STDIO.H"));
  warm_up();
  ChildRun before = zarvel({"sort", "<", "FRUIT.TXT"});
  EXPECT_EQ(before.out, "apple\r\nbanana\r\ncherry");  // as FRUIT.TXT ends
  for (int round = 0; round < 2; ++round) {
    ChildRun cl = zarvel({"cl", "/c", "/IC:\\INC", "hello.c"});
    EXPECT_EQ(cl.status, 0) << cl.out;
    EXPECT_TRUE(std::filesystem::exists(work.file("hello.obj"))) << cl.out;
    ChildRun after = zarvel({"sort", "<", "FRUIT.TXT"});
    EXPECT_EQ(after.out, before.out) << round;
    EXPECT_EQ(after.status, before.status) << round;
    ::unlink(work.file("hello.obj").c_str());
  }
  expect_clean();
}

TEST_P(DosboxTest, TheReadmesToolchainBuildsUnderMakeJ) {
  // The README's worked example: a tree with MS C 5.1 in TOOLS, C: its
  // root, a DOS version and an autoexec, and a Makefile in SRC\HELLO that
  // calls zarvel once per compile, with the case rule for its names.
  std::string repro = DOS_REPRO_DIR;
  if (!std::filesystem::exists(repro + "/CL.EXE")) GTEST_SKIP() << "no " << repro;
  if (std::system("command -v make >/dev/null 2>&1") != 0) GTEST_SKIP() << "no make";
  write_settings("");
  std::string root = work.file("proj");
  std::filesystem::create_directories(root + "/TOOLS");
  std::filesystem::create_directories(root + "/INC");
  std::filesystem::create_directories(root + "/SRC/HELLO");
  for (const char* name : {"CL.EXE", "C1.EXE", "C2.EXE", "C3.EXE", "CL.ERR", "C1.ERR", "C23.ERR"})
    write_file(root + "/TOOLS/" + name, read_file(repro + "/" + name));
  write_file(root + "/INC/STDIO.H", read_file(repro + "/INC/STDIO.H"));
  write_file(root + "/SRC/HELLO/HELLO.C", read_file(repro + "/HELLO.C"));
  write_file(root + "/SRC/HELLO/TWICE.C", "int twice(int x) { return 2 * x; }\r\n");
  write_file(root + "/dos.txt", read_file(settings) + "DOS_DRIVE_C=" + root +
                                    "\r\nDOS_PATH=C:\\TOOLS\r\nDOS_VERSION=4.00\r\n"
                                    "DOS_AUTOEXEC=C:\\SETENV.BAT\r\n");
  write_file(root + "/SETENV.BAT", "@echo off\r\nset INCLUDE=C:\\INC\r\n");
  write_file(root + "/SRC/HELLO/Makefile",
             "Z = zarvel -s" + root +
                 "/dos.txt\nOBJS = hello.obj twice.obj\n\nall: $(OBJS)\n\n"
                 ".SECONDEXPANSION:\n%.obj: $$(shell echo $$* | tr a-z A-Z).C\n"
                 "\t$(Z) cl /c /I..\\\\..\\\\INC $<\n");
  ProgramRun p = zarvel_run({});
  p.path = "/bin/sh";
  p.args = {"-c", "make -j8 && make"};
  p.cwd = root + "/SRC/HELLO";
  p.env["PATH"] = std::filesystem::path(ZARVEL_BIN).parent_path().string() + ":/usr/bin:/bin";
  ChildRun r = run_program(p);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(std::filesystem::exists(root + "/SRC/HELLO/hello.obj")) << r.out;
  EXPECT_TRUE(std::filesystem::exists(root + "/SRC/HELLO/twice.obj")) << r.out;
  EXPECT_NE(r.out.find("Nothing to be done for 'all'"), std::string::npos) << r.out;
  std::filesystem::remove_all(root);
  expect_clean();
}

TEST_P(DosboxTest, ARunsFilesGoOnlyWhereTheUserAloneCanReach) {
  // zarvel-vdm started by hand, with a pipe directory others can write.
  write_settings("");
  TempDir shared;
  ::chmod(shared.path().c_str(), 0777);
  ProgramRun p =
      zarvel_in(VDM_BIN, {"/c", "testdos", "x", "1"}, shared.path(), tmp.path(), work.path());
  p.env["ZARVEL_DOS_SETTINGS"] = read_file(settings);
  ChildRun r = run_program(p);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "zarvel-vdm: testdos: cannot use " + shared.path() + ": writable by others\r\n");
  EXPECT_TRUE(list_dir(shared.path()).empty());
  expect_clean();
}

TEST_P(DosboxTest, AProgramTakesOnlyTheInputItReads) {
  // TESTDOS g N reads N lines a byte at a time. In a shell's loop over a
  // file each run takes its line and leaves the next to the loop; endless
  // input ends with the program; what a program reads has no bound.
  write_settings("");
  warm_up();
  write_file(work.file("six.txt"), "1\n2\n3\n4\n5\n6\n");
  std::string z = std::string(ZARVEL_BIN) + " -s" + settings;
  ProgramRun p = zarvel_run({});
  p.path = "/bin/sh";
  p.args = {"-c", "while read l; do echo loop $l; " + z + " testdos g 1; done < six.txt; yes | " +
                      z + " testdos g 2; echo $?; printf 'a\\nb\\nc\\n' | (" + z +
                      " testdos x 7; echo $?; cat)"};
  ChildRun r = run_program(p);
  EXPECT_EQ(r.out, "loop 1\n2\nloop 3\n4\nloop 5\n6\ny\ny\n0\n7\na\nb\nc\n");
  EXPECT_EQ(r.err, "");
  std::string big;
  for (int i = 0; big.size() < 1500000; ++i) big += std::to_string(i * 7919) + "\r\n";
  write_file(tmp.file("big.txt"), big);
  ChildRun copied = zarvel_reading({"testdos", "c"}, tmp.file("big.txt"));
  EXPECT_EQ(copied.status, 0);
  EXPECT_TRUE(copied.out == big) << copied.out.size() << " bytes of " << big.size();
  ::unlink(tmp.file("big.txt").c_str());
  expect_clean();
}

TEST_P(DosboxTest, InputIsNeverCopiedIntoThePipeDirectory) {
  // A pipe directory on a file system of 1 MiB, and more input than that.
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  write_settings("");
  TempDir small;
  SmallFileSystem small_fs(small.path(), "1m");
  if (!small_fs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs";
  write_file(tmp.file("big.txt"), std::string(1200000, 'x'));
  ProgramRun p = zarvel_in(ZARVEL_BIN, {"-s" + settings, "testdos", "c"}, small.path(), tmp.path(),
                           work.path());
  p.input = tmp.file("big.txt");
  ChildRun r = run_program(p);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.size(), 1200000u);
  run_program(zarvel_in(VDM_BIN, {"--stop-engines"}, small.path(), tmp.path(), work.path()));
  ::unlink(tmp.file("big.txt").c_str());
  expect_clean();
}

TEST_P(DosboxTest, ARunThatGoesColdForWantOfAnEngineSaysWhyOnce) {
  // The engines' directory on a full file system: no engine can be made,
  // and the session's DOS programs run cold. Chosen (DOS_ENGINE=COLD),
  // cold says nothing.
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  write_settings("");
  ASSERT_EQ(::mkdir(pipes.file("engines").c_str(), 0700), 0);
  {
    SmallFileSystem small_fs(pipes.file("engines"), "64k");
    if (!small_fs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs";
    // Dot files are nothing the pool looks at.
    std::FILE* fill = std::fopen(pipes.file("engines/.fill").c_str(), "w");
    ASSERT_NE(fill, nullptr);
    std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), fill) == block.size() && std::fflush(fill) == 0) {
    }
    std::fclose(fill);
    write_file(work.file("TWO.BAT"), "@echo off\r\ntestdos o 1\r\ntestdos x 3\r\n");
    ChildRun r = zarvel({"two"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out.size(), 64u) << r.out;
    const std::string said = "zarvel-vdm: no warm engine (cannot write ";
    if (warm()) {
      EXPECT_EQ(r.err.find(said), 0u) << r.err;
      EXPECT_NE(r.err.find("No space left on device): DOS programs run cold\r\n"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.err.find(said, 1), std::string::npos) << r.err;  // once
    } else {
      EXPECT_EQ(r.err, "");
    }
    ::unlink(pipes.file("engines/.fill").c_str());
    ::unlink(work.file("TWO.BAT").c_str());
  }
  ::unlink(pipes.file("engines/.lock").c_str());
  ::rmdir(pipes.file("engines").c_str());
  expect_clean();
}

TEST_P(DosboxTest, AColdRunStartsAtTheSpeedMeasuredBefore) {
  // DOSBox's cycles=max starts every process slow and climbs for its first
  // second. The speed an engine came to after computing its second, or a
  // cold run above the one it started at, is kept beside the engines, and
  // a cold run starts at it.
  write_settings("");
  std::string kept = pipes.file("engines/.cycles");
  auto speed = [&] { return std::atol(read_file(kept).c_str()); };
  if (warm()) {
    warm_up();
    EXPECT_GT(speed(), 3000);
  } else {
    ChildRun r = zarvel({"testdos", "w", "18"});  // a second, in which DOSBox measures
    EXPECT_EQ(r.status, 0);
    EXPECT_GT(speed(), 3000);
    // Above what this host can do: DOSBox comes down from it and measures
    // nothing higher, so it stays; from 3000 it would have climbed to a
    // speed of its own.
    write_file(kept, "2000000\n");
    r = zarvel({"testdos", "w", "9"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(kept), "2000000\n");
  }
  expect_clean();  // it goes with the engines
}

TEST_P(DosboxTest, ATreeBuiltFromOneOfItsDirectoriesWithDosDriveC) {
  // C: is the tree's root, the session starts in SRC\CMD, and ..\.. is
  // the root for zarvel-vdm and DOS programs alike.
  ::mkdir(work.file("src").c_str(), 0700);
  ::mkdir(work.file("src/cmd").c_str(), 0700);
  ::mkdir(work.file("inc").c_str(), 0700);
  write_file(work.file("inc/TOP.H"), "top\r\n");
  write_file(work.file("src/cmd/TESTDOS.COM"), read_file(TESTDOS_COM));
  write_settings("DOS_DRIVE_C=" + work.path() + "\r\n");
  auto in_cmd = [&](const std::vector<std::string>& args) {
    ProgramRun p = zarvel_run(args);
    p.cwd = work.file("src/cmd");
    return run_program(p);
  };
  EXPECT_EQ(in_cmd({"cd"}).out, "C:\\SRC\\CMD\r\n");
  EXPECT_EQ(in_cmd({"type", "..\\..\\inc\\top.h"}).out, "top\r\n");
  ChildRun r = in_cmd({"testdos", "t", "..\\..\\INC\\TOP.H", "top.obj"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_file(work.file("src/cmd/top.obj")), "top\r\n");
  // Above C:'s root there is nothing.
  EXPECT_EQ(in_cmd({"type", "..\\..\\..\\x"}).out, "File not found - ..\\..\\..\\x\r\n");
  // A directory deeper than DOSBox can CD to is C: itself for a DOS
  // program: it runs there, never in a directory above it.
  std::string deep = "src/cmd";
  while (deep.size() < 90) deep += "/deeper";
  ASSERT_TRUE(std::filesystem::create_directories(work.file(deep)));
  write_file(work.file(deep + "/IN.TXT"), "in\r\n");
  write_file(work.file(deep + "/TESTDOS.COM"), read_file(TESTDOS_COM));
  ProgramRun p = zarvel_run({"testdos", "t", "in.txt", "out.txt"});
  p.cwd = work.file(deep);
  EXPECT_EQ(run_program(p).status, 0);
  EXPECT_EQ(read_file(work.file(deep + "/out.txt")), "in\r\n");
  expect_clean();
}

namespace {

// Where a program's memory starts (its environment's block) and ends, as
// "TESTDOS M" lists the memory chain: "SEGM OWNR SIZE NAME" lines in hex.
struct ProgramMemory {
  unsigned start = 0, end = 0;
};

ProgramMemory program_memory(const std::string& chain) {
  struct Block {
    unsigned seg, owner, size;
    std::string name;
  };
  std::vector<Block> blocks;
  std::istringstream lines(chain);
  std::string line;
  while (std::getline(lines, line)) {
    Block b;
    char name[16] = "";
    if (std::sscanf(line.c_str(), "%x %x %x %8s", &b.seg, &b.owner, &b.size, name) >= 3) {
      b.name = name;
      blocks.push_back(b);
    }
  }
  ProgramMemory m;
  for (const Block& psp : blocks) {
    if (psp.name != "TESTDOS." || psp.owner != psp.seg + 1) continue;
    m.end = psp.seg + 1 + psp.size;
    m.start = psp.seg;
    for (const Block& env : blocks)
      if (env.owner == psp.owner && env.seg != psp.seg) m.start = std::min(m.start, env.seg);
  }
  return m;
}

}  // namespace

TEST_P(DosboxTest, AProgramGetsTheConventionalMemoryDosboxAloneGivesIt) {
  // DOSBox alone, at its own prompt: a home of its own for the
  // configuration it writes.
  TempDir home;
  ProgramRun alone;
  alone.path = "/bin/sh";
  alone.args = {"-c",
                "exec dosbox -c 'mount c .' -c c: -c 'testdos M > alone.txt' -c exit "
                ">/dev/null 2>&1"};
  alone.env = {{"HOME", home.path()}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
  alone.cwd = work.path();
  ASSERT_EQ(run_program(alone).status, 0);
  std::string alone_chain;
  for (const std::string& name : list_dir(work.path()))
    if (strcasecmp(name.c_str(), "alone.txt") == 0) alone_chain = read_file(work.file(name));
  ProgramMemory own = program_memory(alone_chain);
  ASSERT_GT(own.end, 0u) << alone_chain;

  // Through zarvel the program's memory starts where it does there (its
  // environment may be larger, as the session's variables are in it) and
  // ends where it does there: everything of ours is in upper memory.
  write_settings("");
  warm_up();
  for (int run = 0; run < 2; ++run) {
    ChildRun r = zarvel({"testdos", "M"});
    EXPECT_EQ(r.status, 0) << r.err;
    ProgramMemory ours = program_memory(r.out);
    EXPECT_LE(ours.start, own.start) << r.out << "\nDOSBox alone:\n" << alone_chain;
    EXPECT_GE(ours.end, own.end) << r.out << "\nDOSBox alone:\n" << alone_chain;
  }
  ::unlink(work.file("alone.txt").c_str());
  expect_clean();
}

TEST_P(DosboxTest, ADosVersionForDosProgramsAndVer) {
  write_settings("");
  std::string own = zarvel({"testdos", "p"}).out;
  EXPECT_NE(own.find("VE=0005\r\n"), std::string::npos) << own;  // DOSBox's 5.00
  write_settings("DOS_VERSION=4.00\r\n");
  std::string four = zarvel({"testdos", "p"}).out;
  EXPECT_NE(four.find("VE=0004\r\n"), std::string::npos) << four;
  EXPECT_EQ(zarvel({"ver"}).out,
            "\r\nZarvel DOS session [Version " ZARVEL_VERSION "], DOS 4.00\r\n\r\n");
  EXPECT_EQ(zarvel({"testdos", "x", "9"}).status, 9);
  // Only AX is ours: BX and CX (the OEM number, the version flags and
  // the serial number) are DOS's own, as without the setting.
  write_settings("");
  std::string dos = zarvel({"testdos", "Q"}).out;
  ASSERT_EQ(dos.size(), 21u) << dos;
  EXPECT_EQ(dos.substr(0, 4), "0005");
  for (const char* version : {"2.00", "4.00"}) {
    write_settings(std::string("DOS_VERSION=") + version + "\r\n");
    std::string ours = zarvel({"testdos", "Q"}).out;
    EXPECT_EQ(ours, std::string("000") + version[0] + dos.substr(4)) << version;
  }
  EXPECT_EQ(zarvel({"ver"}).out,
            "\r\nZarvel DOS session [Version " ZARVEL_VERSION "], DOS 4.00\r\n\r\n");
  expect_clean();
}

TEST_P(DosboxTest, DosSettingsFromTheEnvironmentWhereTheFileNamesNone) {
  // DOS_ENGINE=COLD in the environment turns engines off, unless the
  // settings file says otherwise; neither reaches the DOS environment.
  write_settings("");
  ChildRun r =
      zarvel({"testdos", "v"}, false, {{"DOS_ENGINE", "COLD"}, {"DOSBOX_CPU_CORE", "normal"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("DOS_ENGINE"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("DOSBOX_"), std::string::npos) << r.out;
  // The test's own settings name DOS_ENGINE for a cold run; otherwise none.
  EXPECT_EQ(vdm({"--engines"}).out, "");
  expect_clean();
}

// Warm engines alone.
class EngineTest : public DosboxTest {};

TEST_P(EngineTest, ServesRunAfterRunAndEndsWhenIdle) {
  write_settings("DOS_ENGINE_IDLE=3\r\n");
  EXPECT_EQ(zarvel({"testdos", "x", "4"}).status, 4);
  std::string first = vdm({"--engines"}).out;
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1) << first;
  // The DOS clock goes on while the engine waits: the next run sees the
  // host's date and time.
  ::sleep(2);
  std::string host = host_stamp();
  ChildRun stamp = zarvel({"testdos", "d"});
  ASSERT_EQ(stamp.out.size(), 21u) << stamp.out;
  EXPECT_EQ(stamp.out.substr(0, 10), host.substr(0, 10));
  EXPECT_LE(std::abs(seconds_of(stamp.out, 11) - seconds_of(host, 11)), 2) << stamp.out << host;
  // The same engine, and after its idle time it is gone.
  std::string second = vdm({"--engines"}).out;
  EXPECT_EQ(second.substr(0, second.find(' ')), first.substr(0, first.find(' ')));
  EXPECT_TRUE(eventually([&] { return !process_with(pipes.path()); }, 15000))
      << processes_listed(pipes.path());
  EXPECT_EQ(vdm({"--engines"}).out, "");
  expect_clean();
}

TEST_P(EngineTest, EachRunsIdleTimeIsHonoured) {
  // An engine booted for a run that keeps it 300 s takes a run that asks
  // for 2: it ends 2 s after that run, not 300. Asked for 0, no engine
  // stays and none is made.
  write_settings("");
  warm_up();
  write_settings("DOS_ENGINE_IDLE=2\r\n");
  EXPECT_EQ(zarvel({"testdos", "x", "3"}).status, 3);
  EXPECT_TRUE(eventually([&] { return !process_with(pipes.path()); }, 15000))
      << processes_listed(pipes.path());
  write_settings("DOS_ENGINE_IDLE=0\r\n");
  EXPECT_EQ(zarvel({"testdos", "x", "5"}).status, 5);
  EXPECT_EQ(vdm({"--engines"}).out, "");
  EXPECT_FALSE(process_with(pipes.path())) << processes_listed(pipes.path());
  expect_clean();
}

TEST_P(EngineTest, AnEnginesLogDoesNotGrowWithItsRuns) {
  // Each run is a fork: what the template had buffered is not written
  // again by every one.
  write_settings("");
  warm_up();
  std::vector<std::string> engines = engine_names();
  ASSERT_EQ(engines.size(), 1u);
  std::string log = pipes.file("engines/" + engines[0] + "/dosbox.log");
  size_t before = read_file(log).size();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(zarvel({"testdos", "x", "2"}).status, 2);
  EXPECT_EQ(read_file(log).size(), before);
  expect_clean();
}

TEST_P(EngineTest, AnEngineEndsWhenItsDirectoryOrKeeperGoes) {
  write_settings("");
  for (int way = 0; way < 3; ++way) {
    warm_up();
    EXPECT_EQ(zarvel({"testdos", "x", "1"}).status, 1);
    // Under load a run may have found its engine busy and booted another:
    // each of them goes.
    std::vector<std::string> engines = engine_names();
    ASSERT_FALSE(engines.empty());
    for (const std::string& engine : engines) {
      std::string dir = pipes.file("engines/" + engine);
      // A /tmp cleaner; the keeper, seeing it, removes what is left meanwhile.
      std::error_code ignored;
      if (way == 0) std::filesystem::remove_all(dir, ignored);
      if (way == 1) ::unlink((dir + "/ctl").c_str());  // its socket alone
      if (way == 2) processes_with("--engine-keeper " + dir, SIGKILL);
    }
    EXPECT_TRUE(eventually([&] { return dosboxes() == 0; }, 5000)) << way;
    EXPECT_EQ(zarvel({"testdos", "x", "2"}).status, 2) << way;
    for (const std::string& engine : engines)
      EXPECT_EQ(vdm({"--engines"}).out.find(pipes.file("engines/" + engine)), std::string::npos)
          << way;
  }
  expect_clean();
}

TEST_P(EngineTest, AnEngineWhoseDirectoryGoesWhileItBootsEnds) {
  // A DOSBox that never gets as far as waiting for runs.
  write_settings("");
  std::string fake = tmp.file("dosbox");
  write_file(fake, "#!/bin/sh\nwhile :; do sleep 0.05; done\n");
  ::chmod(fake.c_str(), 0700);
  ProgramRun p = zarvel_run({"testdos", "x", "1"});
  p.env["ZARVEL_DOSBOX"] = fake;
  LiveRun run(p);
  std::string home = pipes.file("engines"), dir;
  ASSERT_TRUE(eventually(
      [&] {
        for (const std::string& name : list_dir(home))
          if (name[0] != '.' && read_file(home + "/" + name + "/pid").size() > 1)
            dir = home + "/" + name;
        return !dir.empty();
      },
      10000));
  ::kill(run.pid(), SIGTERM);
  ASSERT_TRUE(run.wait(10000));
  EXPECT_TRUE(process_with(dir));
  // A /tmp cleaner, or --stop-engines; the keeper, seeing it, removes what
  // is left meanwhile.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  EXPECT_TRUE(eventually([&] { return !process_with(dir); }, 5000)) << processes_listed(dir);
  ::unlink(fake.c_str());
  expect_clean();
}

TEST_P(EngineTest, JunkAmongTheEnginesIsPassedOverAndRemovedWhenStale) {
  write_settings("DOS_ENGINES=1\r\n");
  std::string home = pipes.file("engines");
  ::mkdir(pipes.path().c_str(), 0700);
  ::mkdir(home.c_str(), 0700);
  write_file(home + "/afile", "x");
  ::mkdir((home + "/adir").c_str(), 0700);
  ::mkfifo((home + "/afifo").c_str(), 0600);
  ::mkdir((home + "/old").c_str(), 0700);
  write_file(home + "/old/keeper", "999999");
  struct timespec old_times[2] = {{0, 0}, {0, 0}};
  for (const char* junk : {"afile", "adir", "afifo"})
    ::utimensat(AT_FDCWD, (home + "/" + junk).c_str(), old_times, AT_SYMLINK_NOFOLLOW);
  EXPECT_EQ(zarvel({"testdos", "x", "3"}).status, 3);
  // Warm all the same, and the junk is gone.
  std::string listed = vdm({"--engines"}).out;
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1) << listed;
  // The engine alone, beside the pool's .lock (and .cycles once it booted).
  std::vector<std::string> left = engine_names();
  EXPECT_EQ(left.size(), 1u) << testing::PrintToString(left);
  expect_clean();
  // An engine's directory a killed run left half made, just now: stopping
  // the engines, which waits for no one making one, removes it too.
  ::mkdir(pipes.path().c_str(), 0700);
  ::mkdir(home.c_str(), 0700);
  ::mkdir((home + "/0123456789abcdef-half").c_str(), 0700);
  expect_clean();
}

TEST_P(EngineTest, StoppingEnginesLetsRunsUnderWayEnd) {
  // One program's tests stopping engines cannot hit another's runs.
  write_settings("");
  warm_up();
  LiveRun run(zarvel_run({"testdos", "s", "18"}));
  ASSERT_TRUE(run.read_until("first\r\n", 10000));
  EXPECT_EQ(vdm({"--stop-engines"}).status, 0);
  ASSERT_TRUE(run.wait(10000));
  EXPECT_EQ(run.status(), 0);
  EXPECT_EQ(run.out(), "first\r\nsecond\r\n");
  expect_clean();
}

TEST_P(DosboxTest, AKilledRunNeverHandsItsOutputToTheNext) {
  // TESTDOS l loops for ever (the rest of its tail marks the run); the
  // processor that runs it is killed outright, and zarvel with it.
  write_settings("");
  warm_up();
  std::string mark = "mark" + std::to_string(::getpid());
  LiveRun run(zarvel_run({"testdos", "l", mark}));
  ASSERT_TRUE(eventually([&] { return dos_runs() > 0; }, 10000));
  ::usleep(200000);
  // The processor: its title is the command, then "/c" and its batch file.
  EXPECT_EQ(processes_with("l " + mark + "  /c ", SIGKILL), 1);
  ::kill(run.pid(), SIGKILL);
  ASSERT_TRUE(run.wait(10000));
  for (int code : {3, 4}) {
    write_file(work.file("next.bat"),
               "@echo off\r\ntestdos o 3\r\ntestdos x " + std::to_string(code) + "\r\n");
    ChildRun next = zarvel({"next"});
    EXPECT_EQ(next.out, numbered_lines(3));
    EXPECT_EQ(next.status, code);
  }
  // The loop does not run on.
  EXPECT_TRUE(eventually([&] { return dos_runs() == 0; }, 10000));
  // The killed run's own directory goes with its reaper.
  EXPECT_TRUE(eventually(
      [&] {
        std::vector<std::string> left = list_dir(pipes.path());
        return left.empty() || left == std::vector<std::string>{"engines"};
      },
      10000));
  remove_killed_runs_batch_files();
  expect_clean();
}

TEST_P(DosboxTest, RunsEndedAtAnyMomentNeverSpoilTheNext) {
  // Runs ended by timeout(1) at moments from 10 to 90 ms, by SIGTERM or
  // SIGKILL, while starting an engine, in one, or writing; each followed
  // by a run that must come out whole. Eight at a time, two engines.
  write_settings("DOS_ENGINES=2\r\n");
  expect_all_right_at_once(8, [&](int i) {
    bool ok = true;
    for (int round = 0; round < 5; ++round) {
      int k = i * 5 + round;
      ProgramRun cut = zarvel_run({"testdos", "o", "3000"});
      cut.args.insert(cut.args.begin(), {"-s", k % 3 == 0 ? "KILL" : "TERM",
                                         "0.0" + std::to_string(k % 9 + 1), cut.path});
      cut.path = "/usr/bin/timeout";
      run_program(cut);
      int lines = 1 + k % 40;
      ChildRun next = zarvel({"testdos", "o", std::to_string(lines)});
      ChildRun code = zarvel({"testdos", "x", std::to_string(k)});
      ok = ok && next.out == numbered_lines(lines) && code.status == k;
    }
    return ok;
  });
  // A zarvel killed before its reaper was there leaves its run directory,
  // which a later run removes once it is quiet: not this test's concern.
  // Nothing else is left, and no run goes on.
  stop_engines();
  EXPECT_TRUE(eventually([&] { return !process_with(pipes.path()); }, 10000))
      << processes_listed(pipes.path());
  for (const std::string& name : list_dir(pipes.path()))
    EXPECT_EQ(name.compare(0, 4, "run-"), 0) << name;
  // A killed run's reaper may be removing its directory at this moment.
  EXPECT_TRUE(eventually([&] {
    for (const std::string& name : list_dir(pipes.path())) {
      std::error_code ignored;
      std::filesystem::remove_all(pipes.file(name), ignored);
    }
    return list_dir(pipes.path()).empty();
  }, 5000));
  remove_killed_runs_batch_files();
  expect_clean();
}

TEST_P(DosboxTest, SixteenRunsAtOnceDoNotInterfere) {
  write_settings("");
  expect_all_right_at_once(16, [&](int i) {
    int lines = 10 + i * 37;
    ChildRun r = zarvel({"testdos", "o", std::to_string(lines)});
    ChildRun c = zarvel({"testdos", "x", std::to_string(100 + i)});
    return r.status == 0 && r.out == numbered_lines(lines) && c.status == 100 + i;
  });
  expect_clean();
}

INSTANTIATE_TEST_SUITE_P(ColdAndWarm, DosboxTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Warm" : "Cold";
                         });
INSTANTIATE_TEST_SUITE_P(Warm, EngineTest, ::testing::Values(true));
