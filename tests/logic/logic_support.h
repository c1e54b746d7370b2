// Helpers for the logic's unit tests, which run against the fake layer.
#ifndef ZARVEL_TESTS_LOGIC_LOGIC_SUPPORT_H
#define ZARVEL_TESTS_LOGIC_LOGIC_SUPPORT_H

#include <string>
#include <vector>

#include "platform/fake/fake.h"
#include "tests/support/child.h"

// The program's main, built under this name for the tests.
int zarvel_main(int argc, char* argv[]);

// Empties the run state, as at the start of a process.
void reset_run_state();

// Runs `code` in a child against `script`; ChildRun::side holds the journal.
ChildRun run_with_fake(const fake::Script& script, const std::function<void()>& code);

// A whole run of the program with these arguments (element 0 included),
// in directory `cwd` when one is given.
ChildRun run_zarvel(const std::vector<std::string>& args, const fake::Script& script,
                    const std::string& cwd = "");

// The journal lines that begin with `prefix`, of every thread.
std::vector<std::string> calls(const ChildRun& run, const std::string& prefix);

// Every journal line of one thread, in its order: 1 is the first thread,
// 2 the first that DosCreateThread started.
std::vector<std::string> thread_calls(const ChildRun& run, TID thread);

#endif  // ZARVEL_TESTS_LOGIC_LOGIC_SUPPORT_H
