/*
 * Runs a body in a forked child with its standard output and error sent to temporary files, then
 * gathers those, the side channel and the exit status into a ChildRun. With files instead of
 * pipes, the parent can wait for the child first and read afterwards. The helpers for reading,
 * writing and temporary directories stand on their own.
 */
#include "tests/support/child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

int temp_file(std::string* path) {
  char name[] = "/tmp/zarvel-test-XXXXXX";
  int fd = ::mkstemp(name);
  *path = name;
  return fd;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line: "a\nb\n" and "a\nb" both give two.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

ChildRun run_in_child(const std::function<void(int)>& body) {
  std::string out_path, err_path, journal_path;
  int out = temp_file(&out_path);
  int err = temp_file(&err_path);
  int journal = temp_file(&journal_path);
  // The child gets a copy of stdio's buffers and std::exit flushes it, so text left pending here
  // would show up in the child's output as well.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out, 1);
    ::dup2(err, 2);
    body(journal);
    std::exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(out);
  ::close(err);
  ::close(journal);
  ChildRun run;
  // A child ended by SIGKILL (9) gives 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  run.side = split_lines(read_file(journal_path));
  for (const std::string& p : {out_path, err_path, journal_path}) ::unlink(p.c_str());
  return run;
}

ChildRun run_in_child(const std::function<void()>& body) {
  return run_in_child([&](int) { body(); });
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TempDir::TempDir() {
  char name[] = "/tmp/zarvel-test-dir-XXXXXX";
  path_ = ::mkdtemp(name);
}

TempDir::~TempDir() {
  if (keep_) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
