// Whole runs of both zarvel variants on the real layer, with a stand-in
// command processor (a shell script) named by DOS_SHELL in a settings file.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.h"

namespace {

class FixtureRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = tmp.file("settings.txt");
    write_file(settings, std::string("DOS_SHELL=") + TEST_PROCESSOR + "\r\n");
  }
  ChildRun zarvel(const Variant& v, std::vector<std::string> args) {
    ProgramRun p;
    p.path = v.path;
    p.args = args;
    p.env = {{"ZARVEL_PIPE_DIR", pipes.path()}, {"TEMP", tmp.path()}};
    // An inherited ZARVEL_TEMP is taken out, which leaves TEMP as the directory this fixture names
    // for the run.
    p.unset = {"ZARVEL_TEMP"};
    return run_program(p);
  }
  ChildRun with_processor(const Variant& v, const std::string& command) {
    return zarvel(v, {"-s" + settings, command});
  }
  // Nothing of a run is left behind: no FIFO, no lock, no batch file.
  void expect_clean() {
    EXPECT_TRUE(list_dir(pipes.path()).empty());
    EXPECT_EQ(list_dir(tmp.path()), (std::vector<std::string>{"data", "settings.txt"}));
  }
  TempDir pipes, tmp;
  std::string settings;
};

}  // namespace

TEST_F(FixtureRunTest, RelaysOutputByteForByte) {
  std::string data;
  // 31 is odd, so i * 31 goes through all 256 byte values in each 256 steps, and the data holds
  // NUL, CR and LF many times over.
  for (int i = 0; i < 200000; ++i) data += static_cast<char>((i * 31) % 256);
  data += "line\r\nlone lf\nnul\0end";
  write_file(tmp.file("data"), data);
  for (const Variant& v : kVariants) {
    ChildRun r = with_processor(v, "cat " + tmp.file("data"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), data.size());
    EXPECT_TRUE(r.out == data);
    EXPECT_EQ(r.err, "");
    expect_clean();
  }
}

TEST_F(FixtureRunTest, ExitCodeIsTheCommandsInTheRedirectingVariant) {
  // The empty file is there for expect_clean, which lists it by name and would fail without it.
  write_file(tmp.file("data"), "");
  for (const Variant& v : kVariants) {
    for (int code : {0, 1, 3, 42, 255}) {
      ChildRun r = with_processor(v, "echo out; echo err >&2; exit " + std::to_string(code));
      // The plain variant ends with 0 whatever the command's code is: for 42 the redirecting one
      // gives 42 and both lines, the plain one 0 and just "out" in the captured output.
      EXPECT_EQ(r.status, v.redirecting ? code : 0) << v.path << " " << code;
      EXPECT_EQ(r.out, v.redirecting ? "out\nerr\n" : "out\n");
      expect_clean();
    }
  }
}

TEST_F(FixtureRunTest, FailuresEndWithAMessageInCrLf) {
  write_file(tmp.file("data"), "");
  for (const Variant& v : kVariants) {
    ChildRun usage = zarvel(v, {});
    EXPECT_EQ(usage.status, 255);
    EXPECT_EQ(
        usage.err,
        "Usage: zarvel [-v] [-f] [-sdos_settings_filename] [-ttemp_dir_name] dos_command\r\n");
  }
  // A processor that ends without opening the pipes: no hang.
  write_file(settings, "DOS_SHELL=/bin/true\r\n");
  ChildRun r = with_processor(kVariants[0], "dir");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err,
            "zarvel: No exit code came back: the DOS session's processor ended with status 0 "
            "without running the batch file.\r\n");
  EXPECT_TRUE(list_dir(pipes.path()).empty());

  write_file(settings, "DOS_SHELL=/nonexistent/processor\r\n");
  r = with_processor(kVariants[0], "dir");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err,
            "zarvel: cannot start the session's processor /nonexistent/processor: not found\r\n"
            "zarvel: DosStartSession failed (2)\r\n");
}
