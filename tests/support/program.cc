/*
 * Replaces the calling process with the program a ProgramRun describes; run_program does this in a
 * captured child.
 */
#include "tests/support/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

void exec_program(const ProgramRun& p) {
  for (const auto& [name, value] : p.env) ::setenv(name.c_str(), value.c_str(), 1);
  // Unsetting comes last, so a name in both lists ends up absent.
  for (const std::string& name : p.unset) ::unsetenv(name.c_str());
  // The directory changes before the input is opened and the program started, so relative paths
  // for both resolve against `cwd`.
  if (!p.cwd.empty() && ::chdir(p.cwd.c_str()) != 0) ::_exit(97);
  int in = ::open(p.input.c_str(), O_RDONLY);
  if (in < 0 || ::dup2(in, 0) < 0) ::_exit(96);
  std::vector<std::string> copies = p.args;
  std::string path = p.path;
  std::vector<char*> argv{path.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(path.c_str(), argv.data());
  ::_exit(98);
}

ChildRun run_program(const ProgramRun& p) {
  return run_in_child([&] { exec_program(p); });
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
    names.push_back(entry.path().filename().string());
  // Directory order is unspecified; sorting makes lists comparable.
  std::sort(names.begin(), names.end());
  return names;
}
