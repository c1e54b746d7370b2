// Batch files run by zarvel-vdm against their expected output: each
// batch/NAME.bat runs in a fresh directory, and its standard output must
// equal batch/NAME.out byte for byte, its standard error batch/NAME.err
// (none: nothing). The directory is the session's C:\. The exit code is on
// the batch's "rem expect-exit: N" line.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/program.h"

namespace {

std::vector<std::string> script_names() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(BATCH_DIR)) {
    if (e.path().extension() == ".bat") names.push_back(e.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

int expected_exit(const std::string& batch) {
  size_t at = batch.find("expect-exit: ");
  return at == std::string::npos ? 0 : std::atoi(batch.c_str() + at + 13);
}

class BatchScriptTest : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(BatchScriptTest, GivesItsExpectedOutputAndExitCode) {
  std::string name = GetParam();
  std::string batch = read_file(std::string(BATCH_DIR) + "/" + name + ".bat");
  TempDir dir;
  write_file(dir.file(name + ".bat"), batch);
  ProgramRun p;
  p.path = VDM_BIN;
  p.args = {"/c", name + ".bat"};
  p.env = {
      {"PATH", "/usr/local/bin:/usr/bin:/bin"}, {"ZARVEL_PIPE_DIR", dir.path()}, {"LC_ALL", "C"}};
  p.cwd = dir.path();
  ChildRun r = run_program(p);
  EXPECT_EQ(r.out, read_file(std::string(BATCH_DIR) + "/" + name + ".out"));
  EXPECT_EQ(r.err, read_file(std::string(BATCH_DIR) + "/" + name + ".err"));
  EXPECT_EQ(r.status, expected_exit(batch)) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Scripts, BatchScriptTest, ::testing::ValuesIn(script_names()),
                         [](const auto& info) { return info.param; });
