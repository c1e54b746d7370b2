// Whole zarvel runs with the built-in command processor, zarvel-vdm, in
// both variants.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/e2e_support.h"
#include "tests/support/live.h"
#include "tests/support/terminal.h"

namespace {

class VdmRunTest : public ::testing::Test {
 protected:
  ChildRun zarvel(const Variant& v, const std::vector<std::string>& args) {
    return run_program(zarvel_in(v.path, args, pipes.path(), tmp.path(), work.path()));
  }
  void expect_clean() {
    EXPECT_TRUE(list_dir(pipes.path()).empty());
    EXPECT_TRUE(list_dir(tmp.path()).empty());
  }
  TempDir pipes, tmp, work;
};

std::string exit_with(int code) { return "\"exit " + std::to_string(code) + "\""; }

}  // namespace

TEST_F(VdmRunTest, EchoPrintsWithCrLf) {
  for (const Variant& v : kVariants) {
    ChildRun r = zarvel(v, {"echo", "hello"});
    EXPECT_EQ(r.status, 0);
    // As in DOS, ECHO keeps the blanks in front of the redirection.
    EXPECT_EQ(r.out, "hello  \r\n");
    EXPECT_EQ(r.err, "");
    expect_clean();
  }
}

TEST_F(VdmRunTest, ACommandThatDoesNothing) {
  for (const Variant& v : kVariants) {
    ChildRun r = zarvel(v, {"rem", "nothing"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    expect_clean();
  }
}

TEST_F(VdmRunTest, ABatchFileGivesItsOutputAndExitCode) {
  write_file(work.file("build.bat"), "@echo off\r\necho building\r\nsh -c \"exit 4\"\r\n");
  for (std::string name : {"build", "build.bat", "BUILD.BAT"}) {
    ChildRun r = zarvel(kVariants[0], {name});
    EXPECT_EQ(r.status, 4) << name;
    EXPECT_EQ(r.out, "building\r\n") << name;
  }
  expect_clean();
}

TEST_F(VdmRunTest, LargeHostOutputArrivesByteForByte) {
  std::string data;
  unsigned x = 12345;
  for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) {
    x = x * 1103515245u + 12345u;
    data += static_cast<char>(x >> 24);
  }
  write_file(work.file("data.bin"), data);
  for (const Variant& v : kVariants) {
    ChildRun r = zarvel(v, {"cat", "data.bin"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), data.size());
    EXPECT_TRUE(r.out == data);
    expect_clean();
  }
}

TEST_F(VdmRunTest, ExitCodesBecomeTheStatus) {
  for (const Variant& v : kVariants) {
    for (int code : {0, 1, 3, 42, 255}) {
      ChildRun r = zarvel(v, {"sh", "-c", exit_with(code)});
      EXPECT_EQ(r.status, v.redirecting ? code : 0) << v.path << " " << code;
    }
    ChildRun missing = zarvel(v, {"no-such-program-anywhere"});
    EXPECT_EQ(missing.status, v.redirecting ? 1 : 0);
    EXPECT_EQ(missing.out, v.redirecting ? "Bad command or file name\r\n" : "");
    expect_clean();
  }
}

TEST_F(VdmRunTest, StandardErrorOnlyInTheRedirectingVariant) {
  for (const Variant& v : kVariants) {
    ChildRun r = zarvel(v, {"sh", "-c", "\"echo out; echo err >&2\""});
    EXPECT_EQ(r.out, v.redirecting ? "out\nerr\n" : "out\n");
    // The plain variant leaves standard error on the session's screen,
    // which for an invisible session is zarvel's standard error.
    EXPECT_EQ(r.err, v.redirecting ? "" : "err\n");
  }
}

TEST_F(VdmRunTest, SpecialCharactersKeepTheirMeaningForTheProcessor) {
  const Variant& v = kVariants[0];
  EXPECT_EQ(zarvel(v, {"echo", "abc", "|", "tr", "a-c", "x-z"}).out, "xyz \r\n");
  // The command's own redirection takes effect: the batch file's, into
  // the output pipe, takes only what it leaves.
  ChildRun to_file = zarvel(v, {"echo", "into", ">", "f.txt"});
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(read_file(work.file("f.txt")), "into   \r\n");
  write_file(work.file("in.txt"), "from a file\n");
  EXPECT_EQ(zarvel(v, {"tr", "a-z", "A-Z", "<", "in.txt"}).out, "FROM A FILE\n");
  EXPECT_EQ(zarvel(v, {"type", "in.txt", "|", "sort", "|", "tr", "a-z", "A-Z"}).out,
            "FROM A FILE\n");
  EXPECT_EQ(zarvel(v, {"echo", "100%%", "sure"}).out, "100% sure  \r\n");
  EXPECT_EQ(zarvel(v, {"echo", "[%LC_ALL%]"}).out, "[C]  \r\n");
  // zarvel's own variables are none of the DOS environment's.
  EXPECT_EQ(zarvel(v, {"echo", "[%ZARVEL_TEMP%]"}).out, "[]  \r\n");
  expect_clean();
}

TEST_F(VdmRunTest, DirListsTheFilesOfTheDirectory) {
  write_file(work.file("alpha.txt"), "12345");
  write_file(work.file("beta.dat"), "");
  ::mkdir(work.file("gamma").c_str(), 0755);
  ChildRun r = zarvel(kVariants[0], {"dir", "/w"});
  EXPECT_EQ(r.status, 0);
  // The directory the session starts in is its C:\.
  std::string dos_dir = "C:\\";
  // Everything but the last line, whose free space varies.
  size_t last_line = r.out.rfind("\r\n", r.out.size() - 3) + 2;
  EXPECT_EQ(r.out.substr(0, last_line),
            " Volume in drive C has no label\r\n"
            " Directory of " +
                dos_dir +
                "\r\n"
                "\r\n"
                "[.]             [..]            alpha.txt       beta.dat        [gamma]\r\n"
                "        5 file(s)              5 bytes\r\n");
  EXPECT_NE(r.out.find(" bytes free\r\n", last_line), std::string::npos);
  ChildRun bare = zarvel(kVariants[0], {"dir", "/b"});
  EXPECT_EQ(bare.out, "alpha.txt\r\nbeta.dat\r\ngamma\r\n");
}

TEST_F(VdmRunTest, AProcessorThatCannotRunTheBatchEndsTheRun) {
  TempDir settings_dir;
  std::string settings = settings_dir.file("s.txt");
  write_file(settings, std::string("DOS_SHELL=") + VDM_BIN + " /c C:\\nonexistent\\x.bat\r\n");
  ChildRun r = zarvel(kVariants[0], {"-s" + settings, "echo", "never"});
  EXPECT_EQ(r.status, 255);
  // The processor's own message reaches the user, then zarvel's.
  EXPECT_EQ(r.err,
            "Bad command or file name\r\nzarvel: No exit code came back: the DOS session's "
            "processor ended with status 1 without running the batch file.\r\n");
  EXPECT_EQ(r.out, "");
  write_file(settings, "DOS_SHELL=no-such-processor\r\n");
  r = zarvel(kVariants[0], {"-s" + settings, "echo", "never"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err,
            "zarvel: cannot start the session's processor no-such-processor: not found\r\n"
            "zarvel: DosStartSession failed (2)\r\n");
}

TEST_F(VdmRunTest, ABuildBatchFileWithForCopyAndPath) {
  // What the batch files of DOS builds do: FOR over the sources, COPY with
  // +, PATH= with the old PATH in it, and the exit code of the last step.
  write_file(work.file("a.c"), "int a;\r\n");
  write_file(work.file("b.c"), "int b;\r\n");
  write_file(work.file("build.bat"),
             "@echo off\r\n"
             "PATH=C:\\TC\\BIN;%PATH%\r\n"
             "for %%f in (*.c) do echo compiling %%f\r\n"
             "copy a.c+b.c all.c > nul\r\n"
             "type all.c\r\n"
             "for %%f in (*.c) do if %%f==all.c echo made %%f\r\n"
             "sh -c \"exit 2\"\r\n");
  ChildRun r = zarvel(kVariants[0], {"build.bat"});
  EXPECT_EQ(r.status, 2);
  // Joined as text: one Ctrl-Z at the end, which TYPE passes on.
  EXPECT_EQ(r.out,
            "compiling a.c\r\ncompiling b.c\r\nint a;\r\nint b;\r\n\x1a"
            "made all.c\r\n");
  EXPECT_EQ(r.err, "");
  // Typed on zarvel's command line the FOR is a line of its batch file,
  // so its variable takes %%, as in any batch file.
  ChildRun typed = zarvel(kVariants[0], {"for", "%%x", "in", "(1,2)", "do", "echo", "%%x"});
  EXPECT_EQ(typed.out, "1\r\n2\r\n");
  expect_clean();
}

TEST_F(VdmRunTest, SetShowsTheDosEnvironmentAlone) {
  // None of zarvel's own variables, no value with a line break (a settings
  // file's lines reach the session so), and names in upper case.
  std::string settings = tmp.file("s.txt");
  // Of the host's, only those the settings pass.
  write_file(settings,
             "DOS_PATH=C:\\TOOLS\r\nDOS_ENGINE=COLD\r\nDOS_HOST_VARIABLES=LOWER_NAME;TWO_LINES\r\n");
  ProgramRun p =
      zarvel_in(ZARVEL_BIN, {"-s" + settings, "set"}, pipes.path(), tmp.path(), work.path());
  p.env["lower_name"] = "v";
  p.env["TWO_LINES"] = "a\nb";
  p.env["NOT_PASSED"] = "host";
  ChildRun r = run_program(p);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("ZARVEL_"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("TWO_LINES"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("NOT_PASSED"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("HOME="), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("LOWER_NAME=v\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PATH=C:\\TOOLS\r\n"), std::string::npos) << r.out;
  p.args = {"echo", "[%ZARVEL_PIPE_DIR%]"};
  EXPECT_EQ(run_program(p).out, "[]  \r\n");
  ::unlink(settings.c_str());
  expect_clean();
}

TEST_F(VdmRunTest, TheCommandsOwnRedirectionsTakeEffect) {
  // In both variants, in a pipeline too, and the exit code still comes.
  for (const Variant& v : kVariants) {
    ChildRun r = zarvel(v, {"echo hi > x.txt"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(work.file("x.txt")), "hi   \r\n");
    r = zarvel(v, {"echo b", "|", "sort > s.txt"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(work.file("s.txt")), "b \r\n");
    r = zarvel(v, {"sh", "-c", "\"echo out; echo err >&2; exit 4\"", ">", "o.txt"});
    EXPECT_EQ(r.status, v.redirecting ? 4 : 0);
    EXPECT_EQ(read_file(work.file("o.txt")), "out\n");
    // Standard error, which the command left, is the session's.
    EXPECT_EQ(v.redirecting ? r.out : r.err, "err\n");
    for (const char* name : {"x.txt", "s.txt", "o.txt"}) ::unlink(work.file(name).c_str());
    expect_clean();
  }
}

TEST_F(VdmRunTest, EachDriveKeepsItsOwnCurrentDirectory) {
  // D: switches drives; CD D:\DSUB sets D:'s directory without switching;
  // CD D: tells it; C: and E: on one directory stay two drives.
  TempDir d;
  ::mkdir(d.file("dsub").c_str(), 0700);
  ::mkdir(work.file("sub").c_str(), 0700);
  std::string settings = tmp.file("s.txt");
  write_file(settings, "DOS_DRIVE_D=" + d.path() + "\r\nDOS_DRIVE_E=" + work.path() + "\r\n");
  write_file(work.file("t.bat"),
             "@echo off\r\ncd d:\\dsub\r\ncd\r\ncd d:\r\nd:\r\ncd\r\nc:\r\ncd e:\\sub\r\ncd e:\r\n"
             "cd\r\nq:\r\necho %?\r\n");
  ChildRun r = run_program(
      zarvel_in(ZARVEL_BIN, {"-s" + settings, "t"}, pipes.path(), tmp.path(), work.path()));
  EXPECT_EQ(
      r.out,
      "C:\\\r\nD:\\DSUB\r\nD:\\DSUB\r\nE:\\SUB\r\nC:\\\r\nInvalid drive specification\r\n1\r\n");
  ChildRun alone = run_program(
      zarvel_in(ZARVEL_BIN, {"-s" + settings, "d:"}, pipes.path(), tmp.path(), work.path()));
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(alone.out, "");
  ::unlink(settings.c_str());
  expect_clean();
}

TEST_F(VdmRunTest, DosAutoexecRunsFirstOnTheSessionsScreen) {
  std::string settings = tmp.file("s.txt");
  write_file(settings, "DOS_AUTOEXEC=C:\\AUTO.BAT\r\n");
  write_file(work.file("AUTO.BAT"),
             "@echo off\r\necho from autoexec\r\nset TOOL=C:\\TOOLS\r\npath C:\\BIN\r\nexit 3\r\n");
  for (const Variant& v : kVariants) {
    ChildRun r = run_program(zarvel_in(v.path, {"-s" + settings, "echo", "%TOOL%", "&", "path"},
                                       pipes.path(), tmp.path(), work.path()));
    EXPECT_EQ(r.status, 0);  // its EXIT ends the autoexec, not the session
    EXPECT_EQ(r.out, "C:\\TOOLS & path  \r\n");
    EXPECT_EQ(r.err, "from autoexec\r\n");
    r = run_program(
        zarvel_in(v.path, {"-s" + settings, "path"}, pipes.path(), tmp.path(), work.path()));
    EXPECT_EQ(r.out, "PATH=C:\\BIN\r\n");
  }
  ::unlink(settings.c_str());
  expect_clean();
}

TEST_F(VdmRunTest, ADriveThatNamesNoDirectoryStopsTheRunBeforeAnyCommand) {
  // A typo in a tree's settings must not build in the user's directory.
  std::string settings = tmp.file("s.txt");
  write_file(settings, "DOS_PATH=C:\\BIN\r\nDOS_DRIVE_C=/nonexistent/zarvel\r\n");
  write_file(work.file("mark.txt"), "here");
  std::string real = std::filesystem::canonical(settings).string();
  for (const Variant& v : kVariants) {
    ChildRun r = run_program(zarvel_in(v.path, {"-s" + settings, "dir", "/b", ">", "seen.txt"},
                                       pipes.path(), tmp.path(), work.path()));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(real + ":2: DOS_DRIVE_C=/nonexistent/zarvel: no such directory"),
              std::string::npos)
        << r.err;
    EXPECT_NE(::access(work.file("seen.txt").c_str(), F_OK), 0) << "a command ran";
  }
  ProgramRun p = zarvel_in(ZARVEL_BIN, {"echo", "ran"}, pipes.path(), tmp.path(), work.path());
  p.env["DOS_DRIVE_E"] = "/nonexistent/zarvel";
  ChildRun r = run_program(p);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("environment: DOS_DRIVE_E=/nonexistent/zarvel: no such directory"),
            std::string::npos)
      << r.err;
  ::unlink(settings.c_str());
  expect_clean();
}

TEST_F(VdmRunTest, ARunStartsOnTheMappedDriveThatHoldsItsDirectory) {
  // A tree on D: (its SETENV names d:), run from a directory deep in it;
  // and a tree on C:, run from outside it: C: stays the tree's, the run
  // starts at its root, says so once, and DOS_AUTOEXEC still runs.
  TempDir tree;
  ASSERT_EQ(::mkdir(tree.file("SRC").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(tree.file("SRC/CMD").c_str(), 0700), 0);
  write_file(tree.file("SRC/SETENV.BAT"), "@echo off\r\nset TREE=yes\r\n");
  std::string on_d = tmp.file("d.txt"), on_c = tmp.file("c.txt");
  write_file(on_d, "DOS_DRIVE_D=" + tree.path() + "\r\n");
  write_file(on_c, "DOS_DRIVE_C=" + tree.path() + "\r\nDOS_AUTOEXEC=C:\\SRC\\SETENV.BAT\r\n");
  struct Case {
    std::string settings, cwd, out, err;
  } cases[] = {
      {on_d, tree.file("SRC/CMD"), "D:\\SRC\\CMD\r\n[]  \r\n", ""},
      {on_d, work.path(), "C:\\\r\n[]  \r\n", ""},
      {on_c, tree.file("SRC/CMD"), "C:\\SRC\\CMD\r\n[yes]  \r\n", ""},
      {on_c, work.path(), "C:\\\r\n[yes]  \r\n",
       "zarvel-vdm: " + std::filesystem::canonical(work.path()).string() +
           " is on no DOS drive: the session starts in C:\\\r\n"},
  };
  for (const Case& c : cases) {
    ChildRun r = run_program(
        zarvel_in(ZARVEL_BIN, {"-s" + c.settings, "cd"}, pipes.path(), tmp.path(), c.cwd));
    ChildRun set = run_program(
        zarvel_in(ZARVEL_BIN, {"-s" + c.settings, "echo", "[%TREE%]"}, pipes.path(), tmp.path(), c.cwd));
    EXPECT_EQ(r.status, 0) << c.settings << " " << c.cwd;
    EXPECT_EQ(r.out + set.out, c.out) << c.settings << " " << c.cwd;
    EXPECT_EQ(r.err, c.err) << c.settings << " " << c.cwd;
  }
  ::unlink(on_d.c_str());
  ::unlink(on_c.c_str());
  std::filesystem::remove_all(tree.file("SRC"));
  expect_clean();
}

TEST_F(VdmRunTest, SettingsThatCannotBeUsedAreNamedByFileAndLine) {
  // On the session's screen, in both variants, and the run goes on
  // without them; the environment's settings are checked too.
  std::string settings = tmp.file("s.txt");
  write_file(settings,
             "DOS_PATH=C:\\BIN\r\nDOS_TIME_LIMIT=abc\r\nDOS_DRIVE_Y=/tmp\r\n\r\nDOS_X=1\r\n");
  for (const Variant& v : kVariants) {
    ProgramRun p =
        zarvel_in(v.path, {"-s" + settings, "path"}, pipes.path(), tmp.path(), work.path());
    p.env["DOS_ENGINE"] = "HOT";
    ChildRun r = run_program(p);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "PATH=C:\\BIN\r\n");
    std::string real = std::filesystem::canonical(settings).string();
    EXPECT_EQ(r.err, "zarvel-vdm: " + real +
                         ":2: DOS_TIME_LIMIT=abc: not a number of seconds; left out\r\n"
                         "zarvel-vdm: " +
                         real +
                         ":3: DOS_DRIVE_Y=/tmp: Y: is a DOS program's own drive; left out\r\n"
                         "zarvel-vdm: " +
                         real +
                         ":5: DOS_X=1: not read, nor what follows: the settings end at line 4\r\n"
                         "zarvel-vdm: environment: DOS_ENGINE=HOT: neither WARM nor COLD; left "
                         "out\r\n");
  }
  ::unlink(settings.c_str());
  expect_clean();
}

TEST_F(VdmRunTest, ABatchDirectoryOfAnyNameRunsTheCommandAndNothingElse) {
  // Its name reaches the session as the same bytes: a quote does not end
  // the name and start a command, and two blanks or a tab stay.
  TempDir base;
  std::string pwned = work.file("pwn.txt");
  for (std::string name : {std::string("x\" | echo INJECTED > pwn.txt | \"y"), std::string("t  two"),
                           std::string("t\ttab"), std::string("q\"uote")}) {
    std::string dir = base.file(name);
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    for (const Variant& v : kVariants) {
      ChildRun r = run_program(zarvel_in(v.path, {"-t" + dir, "echo", "hi"}, pipes.path(),
                                         tmp.path(), work.path()));
      EXPECT_EQ(r.status, 0) << name;
      EXPECT_EQ(r.out, "hi  \r\n") << name;
      EXPECT_EQ(r.err, "") << name;
      EXPECT_TRUE(list_dir(dir).empty()) << name;
    }
    ::rmdir(dir.c_str());
  }
  EXPECT_NE(::access(pwned.c_str(), F_OK), 0) << "part of the name ran as a command";
  ::unlink(pwned.c_str());
  expect_clean();
}

TEST_F(VdmRunTest, DosDeviceNamesAreDevicesWhateverTheirDirectoryAndExtension) {
  // As on DOS: no host file named aux, con or nul.txt, and CON is the
  // session's console even where the line around it reads another file.
  write_file(work.file("keys.txt"), "from the console\n");
  write_file(work.file("other.txt"), "from a file\n");
  write_file(work.file("con.bat"), "@echo off\r\ncat < con\r\n");
  ProgramRun p = zarvel_in(ZARVEL_BIN, {"con.bat", "<", "other.txt"}, pipes.path(), tmp.path(),
                           work.path());
  p.input = work.file("keys.txt");
  ChildRun r = run_program(p);
  EXPECT_EQ(r.out, "from the console\n");
  for (const char* target : {"c:\\con", "nul.txt", "aux", "COM1.LOG", "clock$", "prn.x", "lpt3",
                             "sub\\..\\Aux.txt"}) {
    ChildRun w = zarvel(kVariants[0], {"echo", "hi", ">", target});
    EXPECT_EQ(w.status, 0) << target;
    // CON is the session's screen, which is zarvel's standard error.
    EXPECT_EQ(w.out, "") << target;
    EXPECT_EQ(w.err, std::string(target) == "c:\\con" ? "hi   \r\n" : "") << target;
  }
  std::vector<std::string> left = list_dir(work.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"con.bat", "keys.txt", "other.txt"}));
  for (const char* name : {"con.bat", "keys.txt", "other.txt"}) ::unlink(work.file(name).c_str());
  expect_clean();
}

TEST_F(VdmRunTest, StopEnginesSaysWhichEngineDidNotEnd) {
  // An engine whose keeper will not go (here a shell that ignores
  // SIGTERM, in the engine's place): the exit code 1 comes with why.
  std::string home = pipes.file("engines");
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  std::string dir = home + "/0123456789abcdef-STUCK1";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  pid_t keeper = ::fork();
  if (keeper == 0) {
    // A group of its own, and none of the test's output: the test ends
    // it whole.
    ::setpgid(0, 0);
    int null_fd = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null_fd, fd);
    ::execl("/bin/sh", "sh", "-c", "trap '' TERM; sleep 30 & wait; wait", dir.c_str(), nullptr);
    ::_exit(127);
  }
  write_file(dir + "/keeper", std::to_string(keeper));
  ASSERT_TRUE(eventually(
      [&] { return read_file("/proc/" + std::to_string(keeper) + "/cmdline").find(dir) !=
                   std::string::npos; },
      5000));
  ChildRun r = run_program(zarvel_in(VDM_BIN, {"--stop-engines"}, pipes.path(), tmp.path(),
                                     work.path()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zarvel-vdm: the engine " + dir + " did not end within 10 seconds\r\n");
  ::kill(-keeper, SIGKILL);
  ::waitpid(keeper, nullptr, 0);
  std::filesystem::remove_all(home);
}

TEST_F(VdmRunTest, PauseAtATerminalGoesOnAtOneKey) {
  TerminalRun term(zarvel_in(ZARVEL_BIN, {"-v", "-f", "pause"}, pipes.path(), tmp.path(),
                             work.path()));
  ASSERT_TRUE(term.shows("Press any key to continue", 10000)) << term.screen();
  term.type("x");
  ASSERT_TRUE(term.wait(10000)) << term.screen();
  EXPECT_TRUE(WIFEXITED(term.status()) && WEXITSTATUS(term.status()) == 0);
  EXPECT_TRUE(term.modes_as_before());
  expect_clean();
}
