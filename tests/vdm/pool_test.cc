// An engine's state as its directory's files and its keeper show it, and
// what the pool passes over and removes: a stand-in keeper, no DOSBox.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/child.h"
#include "vdm/dosbox/pool.h"

namespace {

// A process whose command line names `dir`, as a keeper's does; ended
// and reaped with the object.
class StandInKeeper {
 public:
  explicit StandInKeeper(const std::string& dir) {
    pid_ = ::fork();
    if (pid_ == 0) {
      // A group of its own, ended whole (its sleep too), and nothing of
      // the test's output held open, which ctest would wait for.
      ::setpgid(0, 0);
      int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
      ::execl("/bin/sh", "sh", "-c", "sleep 30", dir.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Until it has exec'd, its command line is the test's.
    std::string cmdline;
    for (int i = 0; i < 500 && cmdline.find(dir) == std::string::npos; ++i) {
      ::usleep(2000);
      cmdline = read_file("/proc/" + std::to_string(pid_) + "/cmdline");
    }
    write_file(dir + "/keeper", std::to_string(pid_));
  }
  ~StandInKeeper() { end(); }
  StandInKeeper(const StandInKeeper&) = delete;
  StandInKeeper& operator=(const StandInKeeper&) = delete;
  void end() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

const char* name_of(EngineState state) {
  switch (state) {
    case EngineState::kBooting: return "booting";
    case EngineState::kReady: return "ready";
    case EngineState::kGoing: return "going";
    case EngineState::kStale: return "stale";
  }
  return "?";
}

std::string state_of(const std::string& dir) { return name_of(engine_state(dir)); }

}  // namespace

TEST(EngineStateTest, FromItsFilesAndItsKeeper) {
  TempDir home;
  std::string dir = home.file("0123456789abcdef-AAAAAA");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  EXPECT_EQ(state_of(dir), "stale");  // being made, or left by a run killed meanwhile
  write_file(dir + "/ctl", "");
  EXPECT_EQ(state_of(dir), "stale");  // no keeper
  {
    StandInKeeper keeper(dir);
    EXPECT_EQ(state_of(dir), "booting");
    write_file(dir + "/ready", "");
    EXPECT_EQ(state_of(dir), "ready");
    ::unlink((dir + "/ctl").c_str());
    EXPECT_EQ(state_of(dir), "going");
    write_file(dir + "/ctl", "");
    keeper.end();
    EXPECT_EQ(state_of(dir), "stale");
  }
  // A pid in the keeper file that is now another process's, ours here, is
  // no keeper: nothing signals it by mistake.
  write_file(dir + "/keeper", std::to_string(::getpid()));
  EXPECT_EQ(state_of(dir), "stale");
  EXPECT_FALSE(engine_keeper(dir).ok());
}

TEST(EngineStateTest, ThePoolPassesOverAndRemovesWhatIsNoEngine) {
  TempDir home;
  std::string live = home.file("aaaa-LIVE00"), young = home.file("bbbb-YOUNG0"),
              dead = home.file("cccc-DEAD00");
  for (const std::string& dir : {live, young, dead}) ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  write_file(live + "/ctl", "");
  write_file(home.file("stray"), "");
  write_file(home.file(".lock"), "");
  StandInKeeper keeper(live);
  write_file(dead + "/keeper", "999999999");  // had a keeper, which has ended
  // Unlocked: a young directory without a keeper may be one being made.
  EXPECT_EQ(engine_dirs(home.path()), std::vector<std::string>{live});
  EXPECT_EQ(::access(young.c_str(), F_OK), 0);
  EXPECT_EQ(::access(home.file("stray").c_str(), F_OK), 0);
  EXPECT_NE(::access(dead.c_str(), F_OK), 0);
  // Locked: no engine is being made, so what is none goes at once.
  EXPECT_EQ(engine_dirs(home.path(), true), std::vector<std::string>{live});
  EXPECT_NE(::access(young.c_str(), F_OK), 0);
  EXPECT_NE(::access(home.file("stray").c_str(), F_OK), 0);
  EXPECT_EQ(::access(home.file(".lock").c_str(), F_OK), 0);
  keeper.end();
  remove_tree(live);
}
