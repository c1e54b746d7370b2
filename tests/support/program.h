// Running a real program of the build as a user would.
#ifndef ZARVEL_TESTS_SUPPORT_PROGRAM_H
#define ZARVEL_TESTS_SUPPORT_PROGRAM_H

#include <map>
#include <string>
#include <vector>

#include "tests/support/child.h"

struct ProgramRun {
  std::string path;                        // the executable
  std::vector<std::string> args;           // after the program name
  std::map<std::string, std::string> env;  // set on top of the test's own
  std::vector<std::string> unset;          // removed from the environment
  std::string cwd;                         // empty: the test's own
  std::string input = "/dev/null";         // standard input
};

ChildRun run_program(const ProgramRun& p);

// In a child: sets up `p`'s environment, directory and standard input and
// becomes the program; the exit status tells a failure (96 to 98).
[[noreturn]] void exec_program(const ProgramRun& p);

// The names in a directory.
std::vector<std::string> list_dir(const std::string& dir);

#endif  // ZARVEL_TESTS_SUPPORT_PROGRAM_H
