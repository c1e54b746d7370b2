// Running a piece of code in a child process: its exit status, the bytes
// it wrote, and the lines it wrote to a side channel (a test gives that
// descriptor to the fake layer for its journal).
#ifndef ZARVEL_TESTS_SUPPORT_CHILD_H
#define ZARVEL_TESTS_SUPPORT_CHILD_H

#include <functional>
#include <string>
#include <vector>

struct ChildRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  std::vector<std::string> side;
};

// Runs `body` in a child; a body that returns exits with status 0.
ChildRun run_in_child(const std::function<void(int side_fd)>& body);
ChildRun run_in_child(const std::function<void()>& body);

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// A temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Leaves it for a person to look at.
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

#endif  // ZARVEL_TESTS_SUPPORT_CHILD_H
