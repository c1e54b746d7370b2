// Whole runs of the program against the fake layer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/logic/logic_support.h"
#include "zarvel/run/runstate.h"

namespace {

const char kOut[] = "\\PIPE\\n1234";
const char kRc[] = "\\PIPE\\en1234";

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script.env["TEMP"] = dir.path() + "\\";
    script.reads[kOut] = {{"hello\r\n"}};
    script.reads[kRc] = {{"0\r\n"}};
  }
  // The batch path as the program names it, and as the host does.
  std::string batname() const { return dir.path() + "\\n1234.bat"; }
  std::string host_bat() const { return dir.file("n1234.bat"); }
  ChildRun run(std::vector<std::string> args = {"dir", "/w"}) {
    args.insert(args.begin(), "C:\\OS2\\ZARVEL.EXE");
    return run_zarvel(args, script);
  }
  TempDir dir;
  fake::Script script;
};

bool list_dir_empty(const std::string& dir) { return std::filesystem::is_empty(dir); }

}  // namespace

TEST_F(RunTest, FollowsTheStepsInOrder) {
  ChildRun r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "hello\r\n");
  EXPECT_EQ(r.err, "");
  // Every call of each thread, in that thread's order; the two threads run
  // side by side, so only their own orders are fixed.
  std::vector<std::string> main_thread = {
      "DosExitList 1",
      "setmode stdout binary",
      "DosGetInfoBlocks",
      "DosScanEnv ZARVEL_TEMP",
      "DosScanEnv TEMP",
      "DosCreateNPipe \\PIPE\\n1234 2 1 1 79 10000",
      "DosCreateNPipe \\PIPE\\en1234 2 1 1 79 10000",
      "DosStartSession",
      "DosCreateThread 0 0 4096",
      "DosConnectNPipe \\PIPE\\n1234",
      "DosSetNPHState \\PIPE\\n1234 32768",
      "DosRead \\PIPE\\n1234 79",
      "DosRead \\PIPE\\n1234 79",
      "DosWaitThread 2 0",
      "DosWaitChild 0 0 4321",
      "DosDisConnectNPipe \\PIPE\\n1234",
      "DosDisConnectNPipe \\PIPE\\en1234",
      "DosDelete " + batname(),
      // The exit list: the session is ended (it has, so that does nothing)
      // and the batch file, already gone, is not looked for again.
      "DosStopSession 0 1",
      "DosExitList 3",
  };
  std::vector<std::string> got = thread_calls(r, 1);
  // The start record is checked below, field by field.
  for (std::string& call : got) {
    if (call.rfind("DosStartSession", 0) == 0) call = "DosStartSession";
  }
  EXPECT_EQ(got, main_thread);
  std::vector<std::string> rc_thread = {
      "DosConnectNPipe \\PIPE\\en1234",
      "DosRead \\PIPE\\en1234 79",
      "DosRead \\PIPE\\en1234 76",
      "DosExit 0 0",
  };
  EXPECT_EQ(thread_calls(r, 2), rc_thread);
  std::vector<std::string> start = calls(r, "DosStartSession");
  ASSERT_EQ(start.size(), 1u);
  EXPECT_NE(start[0].find("PgmTitle='dir /w '"), std::string::npos);
  EXPECT_NE(start[0].find("PgmInputs='/c " + batname() + "'"), std::string::npos);
  // The batch file was there for the session and is gone afterwards.
  EXPECT_NE(::access(host_bat().c_str(), F_OK), 0);
}

TEST_F(RunTest, ExitStatusFollowsTheReturnCodeText) {
  const std::string not_a_code = "zarvel.exe: The exit code that came back, '";
  const std::string not_a_code_end = "', is not a number from 0 to 255.\n";
  struct Case {
    std::vector<fake::Read> rc;
    RESULTCODES processor;
    int status;
    std::string err;
  } cases[] = {
      {{{"0\r\n"}}, {TC_EXIT, 0}, 0, ""},
      {{{"3\r\n"}}, {TC_EXIT, 0}, 3, ""},
      {{{"255\r\n"}}, {TC_EXIT, 0}, 255, ""},
      {{{"1"}, {"23\r\n"}}, {TC_EXIT, 0}, 123, ""},
      {{{"word\r\n"}}, {TC_EXIT, 0}, 255, not_a_code + "word" + not_a_code_end},
      {{{"-1\r\n"}}, {TC_EXIT, 0}, 255, not_a_code + "-1" + not_a_code_end},
      {{{"300\r\n"}}, {TC_EXIT, 0}, 255, not_a_code + "300" + not_a_code_end},
      {{{"65536\r\n"}}, {TC_EXIT, 0}, 255, not_a_code + "65536" + not_a_code_end},
      {{{std::string(100, '9')}},
       {TC_EXIT, 0},
       255,
       not_a_code + std::string(79, '9') + not_a_code_end},
      // Nothing came back: an EXIT ended the processor before the batch
      // file's last line, and its own status is the code.
      {{}, {TC_EXIT, 7}, 7, ""},
      {{}, {TC_EXIT, 0}, 0, ""},
      {{},
       {TC_KILLPROCESS, 9},
       255,
       "zarvel.exe: No exit code came back: the DOS session's processor was ended by signal 9.\n"},
  };
  for (const Case& c : cases) {
    script.reads[kRc] = c.rc;
    script.child_result = c.processor;
    ChildRun r = run();
    std::string label = c.rc.empty() ? "none" : c.rc[0].bytes;
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.err, c.err) << label;
  }
}

TEST_F(RunTest, EachFailingStepHasItsMessage) {
  struct Case {
    std::function<void(fake::Script&)> setup;
    std::string message;
  } cases[] = {
      {[](fake::Script& s) { s.setmode_result = -1; }, "Could not set stdout to binary mode.\n"},
      {[](fake::Script& s) { s.create[kOut] = 231; },
       "zarvel.exe: DosCreateNPipe '\\PIPE\\n1234' failed (231).\n"},
      {[](fake::Script& s) { s.create[kRc] = 5; },
       "zarvel.exe: DosCreateNPipe '\\PIPE\\en1234' failed (5).\n"},
      {[this](fake::Script&) { ::mkdir(host_bat().c_str(), 0700); },
       "zarvel.exe: cannot write " + dir.path() +
           "/n1234.bat: something that is not a file is in "
           "the way\nzarvel.exe: Batch file build failed (-1).\n"},
      {[](fake::Script& s) { s.start_session = 2; }, "zarvel.exe: DosStartSession failed (2)\n"},
      {[](fake::Script& s) { s.create_thread = 164; },
       "zarvel.exe: DosCreateThread failed (164).\n"},
      {[](fake::Script& s) { s.connect[kOut] = 5; }, "zarvel.exe: DosConnectNPipe failed (5)\n"},
  };
  for (Case& c : cases) {
    fake::Script saved = script;
    c.setup(script);
    ChildRun r = run();
    script = saved;
    EXPECT_EQ(r.status, 255) << c.message;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    // However the run fails, its batch file goes: the exit list sees to it.
    EXPECT_NE(::access(host_bat().c_str(), F_OK) == 0 && !std::filesystem::is_directory(host_bat()),
              true)
        << c.message;
    ::rmdir(host_bat().c_str());
  }
}

TEST_F(RunTest, ABatchDirectoryOnAnotherDriveIsRefused) {
  for (const char* dir : {"E:/tmp", "d:\\TMP"}) {
    ChildRun r = run({std::string("-t") + dir, "echo", "hi"});
    EXPECT_EQ(r.status, 255) << dir;
    EXPECT_EQ(r.err, std::string("zarvel.exe: The batch directory ") + dir +
                         "\\ is not a host directory: name it with -t as one (/tmp).\n");
    EXPECT_TRUE(calls(r, "DosStartSession").empty());
  }
}

TEST_F(RunTest, ABatchDirectoryOthersCanChangeIsRefused) {
  ::chmod(dir.path().c_str(), 0777);
  ChildRun r = run();
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "zarvel.exe: " + dir.path() + " refused: " + dir.path() +
                       " is writable by others\nzarvel.exe: The batch file needs a directory of "
                       "your own: name one with -t or ZARVEL_TEMP.\n");
  EXPECT_TRUE(calls(r, "DosCreateNPipe").empty());
  ::chmod(dir.path().c_str(), 0700);
}

TEST_F(RunTest, ASessionThatNeverOpensTheOutputPipeStillGivesItsCode) {
  // The session ended without a byte of output (a line it could not
  // parse, say): its exit code still counts, and nothing is left.
  script.connect[kOut] = 109;
  script.reads[kRc] = {{"1\r\n"}};
  ChildRun r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(calls(r, "DosRead \\PIPE\\n1234").empty());
  EXPECT_NE(::access(host_bat().c_str(), F_OK), 0);
}

TEST_F(RunTest, ALineBreakInTheCommandIsRefusedBeforeAnythingIsMade) {
  for (const char* bad : {"a\nb", "a\rb", "a\x1a"}) {
    ChildRun r = run({"echo", bad});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err,
              "zarvel.exe: The DOS command holds a line break or a Ctrl-Z, which a batch file "
              "cannot carry.\n");
    EXPECT_TRUE(calls(r, "DosCreateNPipe").empty());
  }
}

TEST_F(RunTest, SettingsFailureEndsTheRunBeforeAnyBatchFile) {
  ChildRun r = run({"-s" + dir.path(), "dir"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "zarvel.exe: Error opening DOS Settings file " + dir.path() + ".\n");
  EXPECT_NE(::access(host_bat().c_str(), F_OK), 0);
  EXPECT_EQ(calls(r, "DosCreateNPipe").size(), 2u);
  EXPECT_TRUE(calls(r, "DosStartSession").empty());
}

TEST_F(RunTest, ALockedBatchFileIsTriedTenThousandTimes) {
  script.sharing_violations = 1000000;
  ChildRun r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(calls(r, "DosDelete").size(), 10000u);
  EXPECT_EQ(r.err, "zarvel.exe: DosDelete on '" + batname() + "' failed (32).\n");
  ::unlink(host_bat().c_str());

  script.sharing_violations = 3;
  script.reads[kRc] = {{"7\r\n"}};
  r = run();
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(calls(r, "DosDelete").size(), 4u);
  EXPECT_EQ(r.err, "");
}

TEST_F(RunTest, OtherDeleteFailuresAreReportedOnce) {
  script.delete_result = 5;
  ChildRun r = run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(calls(r, "DosDelete").size(), 1u);
  EXPECT_EQ(r.err, "zarvel.exe: DosDelete on '" + batname() + "' failed (5).\n");
  ::unlink(host_bat().c_str());
}

TEST_F(RunTest, WithoutATemporaryDirectoryTheBatchFileGoesToThePrivateOne) {
  script.env.clear();
  script.private_tempdir = dir.path() + "\\";
  TempDir cwd;
  ChildRun r = run_zarvel({"zarvel", "dir"}, script, cwd.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(calls(r, "DosDelete"), std::vector<std::string>{"DosDelete " + batname()});
  EXPECT_NE(calls(r, "DosStartSession")[0].find("PgmInputs='/c " + batname() + "'"),
            std::string::npos);
  EXPECT_TRUE(list_dir_empty(cwd.path()));
}

TEST_F(RunTest, ABatchNameHeldInTheNamedDirectoryTakesTheRunsOwnInstead) {
  // Another user's file (here: a directory) under the name in a shared
  // TEMP does not stop the run: a line says so once, and the batch file
  // goes to the run's own directory.
  TempDir own;
  script.private_tempdir = own.path() + "\\";
  ::mkdir(host_bat().c_str(), 0700);
  ChildRun r = run();
  ::rmdir(host_bat().c_str());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "hello\r\n");
  EXPECT_EQ(r.err, "zarvel.exe: cannot write " + host_bat() +
                       ": something that is not a file is in the way; the batch file goes to a "
                       "directory of the run's own\n");
  std::string own_bat = own.path() + "\\n1234.bat";
  EXPECT_NE(calls(r, "DosStartSession")[0].find("PgmInputs='/c " + own_bat + "'"),
            std::string::npos);
  EXPECT_EQ(calls(r, "DosDelete"), std::vector<std::string>{"DosDelete " + own_bat});
}

TEST_F(RunTest, NoArgumentsAtAll) {
  ChildRun r = run_zarvel({}, script);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "Usage:  [-v] [-f] [-sdos_settings_filename] [-ttemp_dir_name] dos_command\n");
}

TEST(MemoryTest, FailedAllocationEndsTheRun) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZARVEL_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(ZARVEL_TEST_SANITIZED)
  GTEST_SKIP() << "the sanitizer's allocator ends the process itself";
#endif
  ChildRun r = run_in_child([] {
    install_memory_handler();
    Exename = "zarvel";
    // A direct call of operator new, with a size the optimiser cannot
    // know, is one it may not remove (a std::vector's request it may).
    volatile size_t size = static_cast<size_t>(1) << 62;
    void* volatile block = ::operator new(size);
    ::operator delete(block);
  });
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "zarvel: Out of memory (8).\n");
}
