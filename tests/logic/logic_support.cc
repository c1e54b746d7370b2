/*
 * Runs zarvel code in a child process against a scripted fake system and picks the recorded calls
 * out afterwards. The run helpers load the script in the child and mirror the journal to a
 * descriptor; its lines come back in the ChildRun, which the filters at the end search. Tests that
 * call the code in their own process reset its globals here instead.
 */
#include "tests/logic/logic_support.h"

#include <unistd.h>

#include <cstdlib>

#include "zarvel/run/runstate.h"

void reset_run_state() {
  // Both handles are dropped before cleanup, so it finds no pipe left from an earlier test.
  Piphand = NO_PIPE;
  Rcdpipe = NO_PIPE;
  cleanup();
  RCstring[0] = '\0';
  Opt_visible = Opt_foreground = Opt_settings = 0;
}

ChildRun run_with_fake(const fake::Script& script, const std::function<void()>& code) {
  return run_in_child([&](int journal_fd) {
    fake::reset(script);
    fake::mirror_journal(journal_fd);
    code();
  });
}

ChildRun run_zarvel(const std::vector<std::string>& args, const fake::Script& script,
                    const std::string& cwd) {
  return run_with_fake(script, [&] {
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) std::exit(99);
    // argv needs writable strings, and args is const. Its first entry must be the program name.
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::exit(zarvel_main(static_cast<int>(copies.size()), argv.data()));
  });
}

namespace {

// A mirrored journal line: "TID|CALL ...".
void split_line(const std::string& line, std::string* tid, std::string* call) {
  size_t bar = line.find('|');
  *tid = bar == std::string::npos ? "" : line.substr(0, bar);
  *call = bar == std::string::npos ? line : line.substr(bar + 1);
}

}  // namespace

std::vector<std::string> calls(const ChildRun& run, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : run.side) {
    std::string tid, call;
    split_line(line, &tid, &call);
    // A prefix also matches longer call names.
    if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
  }
  return found;
}

std::vector<std::string> thread_calls(const ChildRun& run, TID thread) {
  std::vector<std::string> found;
  for (const std::string& line : run.side) {
    std::string tid, call;
    split_line(line, &tid, &call);
    // The whole number is compared, so thread 1 does not match 12.
    if (tid == std::to_string(thread)) found.push_back(call);
  }
  return found;
}
