// What the end-to-end tests share: the two variants, and a zarvel run
// whose pipes, batch file and current directory are the test's own.
#ifndef ZARVEL_TESTS_E2E_E2E_SUPPORT_H
#define ZARVEL_TESTS_E2E_E2E_SUPPORT_H

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/program.h"

struct Variant {
  const char* path;
  bool redirecting;
};

inline constexpr Variant kVariants[] = {{ZARVEL_BIN, true}, {ZARVEL_PLAIN_BIN, false}};

inline ProgramRun zarvel_in(const char* binary, const std::vector<std::string>& args,
                            const std::string& pipe_dir, const std::string& temp_dir,
                            const std::string& work_dir) {
  ProgramRun p;
  p.path = binary;
  p.args = args;
  p.env = {{"ZARVEL_PIPE_DIR", pipe_dir},
           {"ZARVEL_TEMP", temp_dir},
           {"PATH", "/usr/bin:/bin"},
           {"LC_ALL", "C"}};
  p.cwd = work_dir;
  return p;
}

// What "TESTDOS o N" writes: N numbered lines of 64 bytes.
inline std::string numbered_lines(int n) {
  std::string out;
  char line[80];
  for (int i = 0; i < n; ++i) {
    std::snprintf(line, sizeof line,
                  "%04X the quick brown fox jumps over the lazy dog 0123456789ABC\r\n", i);
    out += line;
  }
  return out;
}

#endif  // ZARVEL_TESTS_E2E_E2E_SUPPORT_H
