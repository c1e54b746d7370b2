// zarvel under load, faults and bad input: every byte arrives, every
// status is right, and nothing is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/e2e/e2e_support.h"

namespace {

// Drives the redirecting variant through parallel load, killed processors, bad directories, odd
// settings and odd command texts, and compares exact bytes, statuses and messages. Tests start it
// through zarvel or with_mode, or take the ProgramRun from program when they must add to it or
// exec it under a known pid. Pipes, batch files, working data and the tests' own files have
// separate directories, so expect_clean can demand that the first two are empty. Settings,
// captured output and dumps therefore belong in conf, never in tmp.
class ReliabilityTest : public ::testing::Test {
 protected:
  void SetUp() override { settings = conf.file("settings.txt"); }
  ProgramRun program(const std::vector<std::string>& args) {
    return zarvel_in(ZARVEL_BIN, args, pipes.path(), tmp.path(), work.path());
  }
  ChildRun zarvel(const std::vector<std::string>& args) { return run_program(program(args)); }
  // With the stand-in processor in a MODE of misbehaving.
  ChildRun with_mode(const std::string& mode, const std::vector<std::string>& command) {
    // Each call rewrites the settings file, so a test may change the mode from run to run. The
    // default processor is used when a test calls zarvel without -s.
    write_file(settings, std::string("DOS_SHELL=") + TEST_PROCESSOR + " --mode " + mode + "\r\n");
    std::vector<std::string> args = {"-s" + settings};
    args.insert(args.end(), command.begin(), command.end());
    return zarvel(args);
  }
  void expect_clean() {
    EXPECT_TRUE(list_dir(pipes.path()).empty());
    EXPECT_TRUE(list_dir(tmp.path()).empty());
  }
  TempDir pipes, tmp, work, conf;
  std::string settings;
};

// Distinct bytes for run i: every byte value, so NULs and CR LF included.
std::string data_for(int i) {
  // Every eighth run gets over a megabyte, the others a few kilobytes: run 0 has 1228800 bytes,
  // run 1 has 3517 and run 63 has 35571. No two of the 64 sizes are equal, so swapped outputs show
  // up by length too.
  size_t size = i % 8 == 0 ? (1200 * 1024 + i) : (3000 + i * 517);
  std::string data(size, '\0');
  unsigned x = 2166136261u ^ static_cast<unsigned>(i);
  for (size_t j = 0; j < size; ++j) {
    x = x * 16777619u + 1u;
    // The top byte of x is taken because the low bits of such a generator repeat after a few
    // steps. The same i gives the same bytes again, so writer and checker need not share a buffer.
    data[j] = static_cast<char>(x >> 24);
    if (j % 97 == 0) data[j] = '\r';
    if (j % 97 == 1) data[j] = '\n';
  }
  return data;
}

// The double quotes keep a script with spaces and semicolons together as the one argument that sh
// -c runs.
std::string sh_command(const std::string& script) { return "\"" + script + "\""; }

// Runs `body` in a child of its own, so the child's pid is the pid that
// zarvel will have once the child execs it.
template <typename Body>
int in_child_with_pid(Body body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // The body should end in an exec, and 99 marks one that came back. What it assigns to captured
    // variables changes the child's copy alone; the parent sees none of it.
    body(::getpid());
    ::_exit(99);
  }
  int status;
  ::waitpid(pid, &status, 0);
  // A death by signal becomes 128 plus its number, so SIGKILL gives 137 and cannot pass for the
  // expected 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Replaces the calling process with zarvel, keeping its pid. The settings in p.env are laid over
// the inherited environment, and p.cwd must exist. Status 97 means the directory could not be
// entered and 98 that the exec failed, so both stand apart from zarvel's own 255.
[[noreturn]] void exec_zarvel(const ProgramRun& p, int out_fd, int err_fd) {
  for (const auto& [k, v] : p.env) ::setenv(k.c_str(), v.c_str(), 1);
  if (::chdir(p.cwd.c_str()) != 0) ::_exit(97);
  int null_fd = ::open("/dev/null", O_RDWR);
  ::dup2(null_fd, 0);
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
  // The strings are copied because argv needs writable pointers; the copy must stay alive and
  // unchanged until execv.
  std::vector<std::string> args = p.args;
  std::vector<char*> argv{const_cast<char*>(p.path.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(p.path.c_str(), argv.data());
  ::_exit(98);
}

}  // namespace

TEST_F(ReliabilityTest, SixtyFourRunsAtOnceLoseNothing) {
  // All files exist before the first fork, and the run's current directory is work, so the plain
  // name data.5 is enough for cat.
  for (int i = 0; i < 64; ++i) write_file(work.file("data." + std::to_string(i)), data_for(i));
  std::vector<pid_t> workers;
  for (int i = 0; i < 64; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // 37 is odd, so the 64 codes all differ: run 7 expects 259 % 256 = 3. A status delivered to
      // the wrong run is noticed.
      int code = (i * 37) % 256;
      ChildRun r =
          zarvel({"sh", "-c",
                  sh_command("cat data." + std::to_string(i) + "; exit " + std::to_string(code))});
      // A worker cannot report through the parent's EXPECT macros, so it folds its verdict into
      // its exit status. It leaves with _exit, which keeps the fixture's destructors from running
      // in the child.
      bool ok = r.status == code && r.out == data_for(i) && r.err.empty();
      if (!ok) std::fprintf(stderr, "run %d: status %d, %zu bytes\n", i, r.status, r.out.size());
      ::_exit(ok ? 0 : 1);
    }
    workers.push_back(pid);
  }
  int right = 0;
  for (pid_t pid : workers) {
    int status;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++right;
  }
  EXPECT_EQ(right, 64);
  expect_clean();
}

TEST_F(ReliabilityTest, AProcessorKilledBeforeItOpensThePipes) {
  ChildRun r = with_mode("before", {"echo", "never"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(
      r.err,
      "zarvel: No exit code came back: the DOS session's processor was ended by signal 9.\r\n");
  EXPECT_TRUE(list_dir(pipes.path()).empty());
}

TEST_F(ReliabilityTest, AProcessorKilledWhileOutputFlows) {
  // The program kills its processor, then would go on for 20 seconds: the
  // session ends as a whole, so "never" never comes.
  ChildRun r = zarvel({"sh", "-c", sh_command("echo first; kill -9 $PPID; sleep 20; echo never")});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "first\n");
  EXPECT_EQ(
      r.err,
      "zarvel: No exit code came back: the DOS session's processor was ended by signal 9.\r\n");
  expect_clean();
}

TEST_F(ReliabilityTest, AProcessorKilledBetweenTheBatchLines) {
  // The output is complete here, yet the status is 255: without an exit code from the session the
  // run does not count as a success.
  ChildRun r = with_mode("between", {"echo", "all of it"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, "all of it\n");
  EXPECT_EQ(
      r.err,
      "zarvel: No exit code came back: the DOS session's processor was ended by signal 9.\r\n");
  EXPECT_TRUE(list_dir(pipes.path()).empty());
}

TEST_F(ReliabilityTest, FilesOfOtherRunsInThePipeDirectoryDoNotMatter) {
  // What an ended run with the same process id left in the pipe directory
  // (under the names its pipes had) is not this run's: each run's pipes
  // are in a directory of its own.
  ProgramRun p = program({"echo", "fresh"});
  std::string out = conf.file("out");
  int status = in_child_with_pid([&](pid_t pid) {
    // For pid 1234 this plants n1234 and en1234 as FIFOs, each with a .lock file beside it.
    std::string base = "n" + std::to_string(pid);
    for (const std::string& name : {base, "e" + base}) {
      ::mkfifo((pipes.path() + "/" + name).c_str(), 0600);
      write_file(pipes.path() + "/" + name + ".lock", "");
    }
    exec_zarvel(p, ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(out), "fresh  \r\n");
  // The planted entries may stay; rfind from position 0 is a prefix test, so just names that begin
  // with "run-" count as left behind.
  for (const std::string& name : list_dir(pipes.path()))
    EXPECT_EQ(name.rfind("run-", 0), std::string::npos) << "left behind: " << name;
}

TEST_F(ReliabilityTest, AnUnsafePipeDirectoryIsRefused) {
  ::chmod(pipes.path().c_str(), 0777);
  ChildRun r = zarvel({"echo", "x"});
  EXPECT_EQ(r.status, 255);
  // The pipe's name varies from run to run, so the text before it and the text after it are
  // checked separately.
  EXPECT_EQ(r.err.rfind("zarvel: pipe directory " + pipes.path() +
                            ": writable by others\r\nzarvel: DosCreateNPipe '\\PIPE\\n",
                        0),
            0u)
      << r.err;
  EXPECT_TRUE(r.err.ends_with("' failed (5).\r\n")) << r.err;
  ::chmod(pipes.path().c_str(), 0700);
  // Changing the owner takes root. The mode is back at 0700 by now, so ownership is the one reason
  // left for the refusal.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(pipes.path().c_str(), 65534, 65534), 0);
    r = zarvel({"echo", "x"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find(": owned by another user\r\n"), std::string::npos) << r.err;
    ::chown(pipes.path().c_str(), 0, 0);
  }
  EXPECT_TRUE(list_dir(pipes.path()).empty());
}

TEST_F(ReliabilityTest, ATemporaryDirectoryThatCannotTakeTheBatchFileOrHoldsItsName) {
  const std::string needs_own =
      "zarvel: The batch file needs a directory of your own: name one with -t or ZARVEL_TEMP.\r\n";
  write_file(conf.file("plain-file"), "");
  struct Case {
    std::string dir, why;
  } dirs[] = {
      {conf.file("missing"), ": No such file or directory"},
      {conf.file("plain-file"), ": Not a directory"},
  };
  for (const Case& c : dirs) {
    // The name is passed with a trailing slash, and the message is expected without it.
    ChildRun r = zarvel({"-t" + c.dir + "/", "echo", "x"});
    EXPECT_EQ(r.status, 255) << c.dir;
    EXPECT_EQ(r.err, "zarvel: " + c.dir + c.why + "\r\n" + needs_own);
  }
  // Something under the batch file's very name: a link, a FIFO, another
  // user's file. Nothing is written through it, it stays, and the run goes
  // on with its batch file in a directory of its own.
  std::string target = conf.file("target");
  write_file(target, "keep");
  for (std::string kind : {"link", "fifo", "theirs"}) {
    if (kind == "theirs" && ::geteuid() != 0) continue;
    std::string out = conf.file("out");
    std::string err = conf.file("err");
    ProgramRun p = program({"echo", "x"});
    std::string bat;
    int status = in_child_with_pid([&](pid_t pid) {
      // The batch file's name is built from the pid, so the obstacle has to be set up in the child
      // before the exec.
      bat = tmp.file("n" + std::to_string(pid) + ".bat");
      if (kind == "link") (void)!::symlink(target.c_str(), bat.c_str());
      if (kind == "fifo") ::mkfifo(bat.c_str(), 0600);
      if (kind == "theirs") {
        write_file(bat, "theirs");
        (void)!::chown(bat.c_str(), 65534, 65534);
      }
      exec_zarvel(p, ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                  ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    });
    EXPECT_EQ(status, 0) << kind;
    EXPECT_EQ(read_file(out), "x  \r\n") << kind;
    std::string why = kind == "theirs" ? "another user's file is in the way"
                                       : "something that is not a file is in the way";
    std::string text = read_file(err);
    EXPECT_EQ(text.rfind("zarvel: cannot write " + tmp.path() + "/n", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(".bat: " + why +
                               "; the batch file goes to a directory of the run's own\r\n"))
        << text;
    EXPECT_EQ(read_file(target), "keep");
    // One entry means that the obstacle survived and that the run removed its own directory and
    // batch file.
    EXPECT_EQ(list_dir(tmp.path()).size(), 1u) << kind;
    for (const std::string& name : list_dir(tmp.path())) {
      // Reading is limited to this kind because opening a FIFO for reading would wait for a
      // writer. The unlink below clears the way for the next kind and takes away the link, not its
      // target.
      if (kind == "theirs") {
        EXPECT_EQ(read_file(tmp.file(name)), "theirs");
      }
      ::unlink(tmp.file(name).c_str());
    }
  }
}

TEST_F(ReliabilityTest, EveryFailureOfTheInvocation) {
  const std::string usage =
      "Usage: zarvel [-v] [-f] [-sdos_settings_filename] [-ttemp_dir_name] dos_command\r\n";
  // A bare -s names an empty file and does not take the next argument as its value. A directory
  // given as the settings file gets past the access check and fails on opening, hence its
  // different message.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, usage},
      {{"-v", "-f"}, usage},
      {{"-s", "dir"}, "zarvel: an empty name: No such file or directory\r\nzarvel: Cannot access .\r\n"},
      {{"-s" + conf.file("none"), "dir"},
       "zarvel: " + conf.file("none") + ": No such file or directory\r\nzarvel: Cannot access " +
           conf.file("none") + ".\r\n"},
      {{"-s" + conf.path(), "dir"},
       "zarvel: Error opening DOS Settings file " + conf.path() + ".\r\n"},
  };
  for (const Case& c : cases) {
    ChildRun r = zarvel(c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  expect_clean();
}

TEST_F(ReliabilityTest, SettingsFilesAtTheirLimitAndOdd) {
  // 4096 bytes of strings with their NULs: the DOS_SHELL line, then lines
  // of at most 78 characters (so none is split) that fill the rest.
  std::string shell = std::string("DOS_SHELL=") + TEST_PROCESSOR + " --mode dump";
  std::string lines;
  for (size_t left = 4096 - (shell.size() + 1); left > 0;) {
    // n leaves room for the NUL. With left at 80, n starts as 78 and would leave 1 byte; lowered
    // to 77 it leaves 2, which the last pass fills with one character and its NUL.
    size_t n = std::min<size_t>(left, 79) - 1;
    if (left - (n + 1) == 1) --n;  // no empty line: it would end the block
    lines += std::string(n, 'a') + "\r\n";
    left -= n + 1;
  }
  write_file(settings, shell + "\r\n" + lines);
  ProgramRun p = program({"-s" + settings, "echo", "ok"});
  // The dump goes to conf so that expect_clean still finds tmp empty.
  p.env["DUMP"] = conf.file("dump");
  ChildRun r = run_program(p);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok\n");
  std::string seen = read_file(conf.file("dump"));
  EXPECT_EQ(seen.size(), 4096u);  // the same strings, each ended by "\n"
  EXPECT_EQ(seen.substr(0, shell.size() + 1), shell + "\n");
  // One more character makes 4097 bytes. The first line grows to at most 79 characters and still
  // fits in one piece, so no extra NUL comes in.
  write_file(settings, shell + "\r\n" + "b" + lines);
  r = run_program(p);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "zarvel: Too many settings.\r\n");

  // A long line arrives in pieces of 79; a lone CR stays; a final Ctrl-Z
  // goes; an empty line ends the settings as the session reads them.
  write_file(settings,
             shell + "\r\nLONG=" + std::string(95, 'x') + "\r\nCR=a\rb\r\n\r\nAFTER=1\r\n\x1a");
  r = run_program(p);
  EXPECT_EQ(r.status, 0);
  // "LONG=" and 74 x make the first 79 characters, and the other 21 x become a string of their
  // own. AFTER=1 is missing because it follows the empty line.
  EXPECT_EQ(read_file(conf.file("dump")),
            shell + "\nLONG=" + std::string(74, 'x') + "\n" + std::string(21, 'x') + "\nCR=a\rb\n");
  expect_clean();
}

TEST_F(ReliabilityTest, ADeleteThatFailsIsReportedAndTheStatusStays) {
  ChildRun r = with_mode("delete", {"sh", "-c", sh_command("exit 3")});
  // The command's 3 must come through together with the message, where other failures of zarvel
  // end in 255.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err.rfind("zarvel: DosDelete on '" + tmp.path() + "\\n", 0), 0u) << r.err;
  EXPECT_TRUE(r.err.ends_with(".bat' failed (2).\r\n")) << r.err;
}

TEST_F(ReliabilityTest, CommandTextsWithOddCharacters) {
  std::string big(65536, 'x');
  std::string high;
  for (int c = 0x80; c <= 0xFF; ++c) high += static_cast<char>(c);
  // A doubled percent sign arrives as one and the single one after 50 disappears. In the last case
  // printf receives %s| and reuses it for each argument, which shows that the quoted words stayed
  // one argument. The checks below read args[1], so each case needs two arguments or more.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"echo", "100%%", "50%"}, "100% 50  \r\n"},
      {{"echo", "\"a  b\""}, "\"a  b\"  \r\n"},
      {{"echo", big}, big + "  \r\n"},
      {{"echo", high}, high + "  \r\n"},
      {{"printf", "\"%%s|\"", "one", "\"two words\""}, "one|two words|"},
  };
  for (const Case& c : cases) {
    ChildRun r = zarvel(c.args);
    EXPECT_EQ(r.status, 0) << c.args[1].substr(0, 20);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 65536 characters; the cut-down
    // texts are enough to tell the case.
    EXPECT_TRUE(r.out == c.out) << c.args[1].substr(0, 20) << ": " << r.out.substr(0, 60);
  }
  expect_clean();
}
