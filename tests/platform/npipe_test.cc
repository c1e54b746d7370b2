// Named pipes on FIFOs: connection, data, end of data, names and the pipe
// directory's safety.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/posix.h"
#include "tests/platform/platform_support.h"

namespace {

HPIPE create(const char* name, APIRET expected = NO_ERROR) {
  HPIPE h = 0;
  EXPECT_EQ(DosCreateNPipe(name, &h, NP_ACCESS_DUPLEX, 1, 1, 79, 10000), expected) << name;
  return h;
}

std::string read_all(HPIPE h) {
  std::string got;
  char buf[79];
  ULONG n;
  while (DosRead(h, buf, sizeof buf, &n) == NO_ERROR && n > 0) got.append(buf, n);
  return got;
}

void write_to(const std::string& fifo, const std::string& bytes) {
  int fd = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

}  // namespace

TEST(NamedPipeTest, ConnectsRelaysAndEnds) {
  PipeDirScope dir;
  HPIPE h = create("\\PIPE\\t1");
  struct stat st;
  ASSERT_EQ(::stat(dir.fifo("t1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i % 251);
  std::thread client([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    write_to(dir.fifo("t1"), bytes);
  });
  EXPECT_EQ(DosConnectNPipe(h), NO_ERROR);
  EXPECT_EQ(read_all(h), bytes);
  client.join();
  EXPECT_EQ(DosDisConnectNPipe(h), NO_ERROR);

  // After a disconnect the pipe takes a new client.
  std::thread again([&] { write_to(dir.fifo("t1"), "second"); });
  EXPECT_EQ(DosConnectNPipe(h), NO_ERROR);
  EXPECT_EQ(read_all(h), "second");
  again.join();
}

TEST(NamedPipeTest, AClientThatWritesNothingStillEnds) {
  PipeDirScope dir;
  HPIPE h = create("\\pipe\\t2");
  std::thread client([&] { ::close(::open(dir.fifo("t2").c_str(), O_WRONLY)); });
  EXPECT_EQ(DosConnectNPipe(h), NO_ERROR);
  EXPECT_EQ(read_all(h), "");
  client.join();
}

TEST(NamedPipeTest, BadNamesAndHandles) {
  PipeDirScope dir;
  create("n1234", ERROR_PATH_NOT_FOUND);
  create("\\PIPE\\a\\b", ERROR_PATH_NOT_FOUND);
  create("\\PIPE\\..", ERROR_PATH_NOT_FOUND);
  ULONG n;
  char buf[8];
  EXPECT_EQ(DosRead(999, buf, sizeof buf, &n), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosConnectNPipe(999), ERROR_INVALID_HANDLE);
  HPIPE h = create("\\PIPE\\t3");
  EXPECT_EQ(DosRead(h, buf, sizeof buf, &n), ERROR_PIPE_NOT_CONNECTED);
}

TEST(NamedPipeTest, StaleFifoIsReplacedAndLiveOneRefused) {
  PipeDirScope dir;
  // Left behind by an ended process: something under the name, and its
  // free lock file.
  write_file(dir.fifo("t4"), "old");
  write_file(dir.fifo("t4.lock"), "");
  HPIPE h = create("\\PIPE\\t4");
  struct stat st;
  ASSERT_EQ(::stat(dir.fifo("t4").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  std::thread client([&] { write_to(dir.fifo("t4"), "fresh"); });
  EXPECT_EQ(DosConnectNPipe(h), NO_ERROR);
  EXPECT_EQ(read_all(h), "fresh");
  client.join();

  // Held by this process: busy, and the live FIFO is left alone.
  create("\\PIPE\\t4", ERROR_PIPE_BUSY);
  EXPECT_EQ(::stat(dir.fifo("t4").c_str(), &st), 0);
}

TEST(NamedPipeTest, APipeOfAnotherLiveProcessIsBusy) {
  PipeDirScope dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    HPIPE mine;
    char ok = DosCreateNPipe("\\PIPE\\t6", &mine, 2, 1, 1, 79, 10000) == NO_ERROR ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 'y');
  create("\\PIPE\\t6", ERROR_PIPE_BUSY);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // Killed without cleanup: its FIFO stays, but no longer blocks the name.
  EXPECT_EQ(::access(dir.fifo("t6").c_str(), F_OK), 0);
  create("\\PIPE\\t6");
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(NamedPipeTest, FifosGoAwayWhenTheProcessExits) {
  PipeDirScope dir;
  for (bool through_return : {false, true}) {
    ChildRun run = run_in_child([&] {
      HPIPE h;
      if (DosCreateNPipe("\\PIPE\\t7", &h, 2, 1, 1, 79, 10000) != NO_ERROR) std::exit(1);
      if (::access((std::string(::getenv("ZARVEL_PIPE_DIR")) + "/t7").c_str(), F_OK) != 0)
        std::exit(2);
      std::exit(through_return ? 0 : 3);
    });
    EXPECT_TRUE(run.status == 0 || run.status == 3) << run.status;
    EXPECT_NE(::access(dir.fifo("t7").c_str(), F_OK), 0);
    EXPECT_NE(::access(dir.fifo("t7.lock").c_str(), F_OK), 0);
  }
}

TEST(PipeDirTest, IsCreatedPrivateAndCheckedForSafety) {
  TempDir base;
  std::string dir = base.file("pipes");
  ::setenv("ZARVEL_PIPE_DIR", dir.c_str(), 1);
  HPIPE h;
  ASSERT_EQ(DosCreateNPipe("\\PIPE\\d1", &h, 2, 1, 1, 79, 10000), NO_ERROR);
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(dir.c_str(), 0777);
  EXPECT_EQ(DosCreateNPipe("\\PIPE\\d2", &h, 2, 1, 1, 79, 10000), ERROR_ACCESS_DENIED);
  ::chmod(dir.c_str(), 0720);
  EXPECT_EQ(DosCreateNPipe("\\PIPE\\d3", &h, 2, 1, 1, 79, 10000), ERROR_ACCESS_DENIED);
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(DosCreateNPipe("\\PIPE\\d4", &h, 2, 1, 1, 79, 10000), NO_ERROR);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_EQ(DosCreateNPipe("\\PIPE\\d5", &h, 2, 1, 1, 79, 10000), ERROR_ACCESS_DENIED);
    ::chown(dir.c_str(), 0, 0);
  }
  ::unsetenv("ZARVEL_PIPE_DIR");
}

TEST(PipeDirTest, DefaultsToTheRuntimeDirThenTmp) {
  ::unsetenv("ZARVEL_PIPE_DIR");
  const char* saved = ::getenv("XDG_RUNTIME_DIR");
  std::string keep = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/77", 1);
  EXPECT_EQ(pipe_dir_path(), "/run/user/77/zarvel");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(pipe_dir_path(), "/tmp/zarvel-" + std::to_string(::geteuid()));
  ::setenv("ZARVEL_PIPE_DIR", "/x/y", 1);
  EXPECT_EQ(pipe_dir_path(), "/x/y");
  ::unsetenv("ZARVEL_PIPE_DIR");
  if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}
