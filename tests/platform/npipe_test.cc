// Named pipes on FIFOs: connection, data, end of data, names and the pipe
// directory's safety.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/crt.h"
#include "platform/posix.h"
#include "tests/platform/platform_support.h"

namespace {

// A wrong return code is only a non-fatal failure, so the test goes on. The handle stays 0 when
// the call sets none, and callers that expect an error ignore it.
HPIPE create(const char* name, APIRET expected = NO_ERROR) {
  HPIPE h = 0;
  EXPECT_EQ(DosCreateNPipe(name, &h, NP_ACCESS_DUPLEX, 1, 1, 79, 10000), expected) << name;
  return h;
}

// End of data is a successful DosRead of zero bytes. An error ends the loop as well, so a caller
// notices it only as missing bytes.
std::string read_all(HPIPE h) {
  std::string got;
  char buf[79];
  ULONG n;
  while (DosRead(h, buf, sizeof buf, &n) == NO_ERROR && n > 0) got.append(buf, n);
  return got;
}

// The open blocks while nobody has the FIFO open for reading, so this runs on a client thread. A
// failed ASSERT leaves only this function, not the test that called it.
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
  // Only the owner may open the FIFO.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  std::string bytes;
  // The values run from 0 to 250 and start again, so byte 251 is 0. That period shares no factor
  // with the 79-byte reads, so a lost or repeated read shifts the pattern and shows up.
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i % 251);
  std::thread client([&] {
    // Gives DosConnectNPipe time to be waiting before the client opens its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    write_to(dir.fifo("t1"), bytes);
  });
  EXPECT_EQ(DosConnectNPipe(h), NO_ERROR);
  // Reading has to come before the join: the bytes exceed a FIFO's default capacity on Linux (64
  // KiB), so the client cannot finish its write until they are drained.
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
  // The prefix is accepted in lower case too.
  HPIPE h = create("\\pipe\\t2");
  // Opening and closing at once must still count as a connection, followed directly by end of
  // data.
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
  // A pipe that exists but has had no client gives a different error from an unknown handle.
  EXPECT_EQ(DosRead(h, buf, sizeof buf, &n), ERROR_PIPE_NOT_CONNECTED);
}

TEST(NamedPipeTest, EachProcessHasItsOwnRunDirectory) {
  PipeDirScope dir;
  // Another process with a pipe of the same name, alive the while.
  int ready[2];
  // Carries the child's run directory path and also orders the two processes: the parent reads it
  // before it creates its own pipe.
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    HPIPE theirs;
    // An empty answer tells the parent that the child could not create its pipe.
    std::string answer =
        DosCreateNPipe("\\PIPE\\t4", &theirs, 2, 1, 1, 79, 10000) == NO_ERROR ? run_dir_path() : "";
    (void)!::write(ready[1], answer.data(), answer.size());
    ::close(ready[1]);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char buf[4096];
  // Blocks until the child has answered, so its pipe already exists. If the child dies first, the
  // read returns 0, because the parent has closed its own write end.
  ssize_t n = ::read(ready[0], buf, sizeof buf);
  std::string theirs(buf, n > 0 ? static_cast<size_t>(n) : 0);
  ::close(ready[0]);
  HPIPE h = create("\\PIPE\\t4");
  std::string mine = run_dir_path();
  ASSERT_FALSE(mine.empty());
  // The 5 is the length of "/run-".
  EXPECT_EQ(mine.substr(0, dir.path().size() + 5), dir.path() + "/run-");
  struct stat st;
  ASSERT_EQ(::stat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Held by this process: busy.
  create("\\PIPE\\t4", ERROR_PIPE_BUSY);
  // The other process's pipe of the same name is its own, elsewhere: a
  // session left from it can never reach this one's.
  EXPECT_FALSE(theirs.empty());
  EXPECT_NE(theirs, mine);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // With the other process dead, this pipe must still connect and carry its own data.
  std::thread client([&] { write_to(dir.fifo("t4"), "mine"); });
  EXPECT_EQ(DosConnectNPipe(h), NO_ERROR);
  EXPECT_EQ(read_all(h), "mine");
  client.join();
}

TEST(NamedPipeTest, TheRunDirectoryGoesWhenTheProcessExits) {
  PipeDirScope dir;
  for (bool through_return : {false, true}) {
    ChildRun run = run_in_child([&] {
      HPIPE h;
      // The exit status is how the child reports: 1 and 2 are failed setup, while 0 and 3 mean it
      // got to the end.
      if (DosCreateNPipe("\\PIPE\\t7", &h, 2, 1, 1, 79, 10000) != NO_ERROR) std::exit(1);
      if (::access((run_dir_path() + "/t7").c_str(), F_OK) != 0) std::exit(2);
      // What a session leaves in it goes too.
      ::mkdir((run_dir_path() + "/dos").c_str(), 0700);
      write_file(run_dir_path() + "/dos/RUN.BAT", "x");
      std::exit(through_return ? 0 : 3);
    });
    EXPECT_TRUE(run.status == 0 || run.status == 3) << run.status;
    // The run directory itself must be gone, not just its contents.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

TEST(PipeDirTest, IsCreatedPrivateAndCheckedForSafety) {
  TempDir base;
  // Only a name so far: the first child has to create the directory.
  std::string dir = base.file("pipes");
  // Each case in a process of its own: a process makes its run directory
  // once.
  auto create_in_child = [&] {
    return run_in_child([&] {
      ::setenv("ZARVEL_PIPE_DIR", dir.c_str(), 1);
      HPIPE h;
      APIRET rc = DosCreateNPipe("\\PIPE\\d1", &h, 2, 1, 1, 79, 10000);
      // The failure text goes to standard output, where the parent finds it as the run's out, and
      // the return code becomes the exit status.
      std::printf("%s", crt::last_failure().c_str());
      std::exit(static_cast<int>(rc));
    });
  };
  ChildRun made = create_in_child();
  EXPECT_EQ(made.status, 0);
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  struct Case {
    mode_t mode;
    int rc;
    std::string why;
  } cases[] = {
      {0777, ERROR_ACCESS_DENIED, "pipe directory " + dir + ": writable by others"},
      {0720, ERROR_ACCESS_DENIED, "pipe directory " + dir + ": writable by others"},
      {0755, NO_ERROR, ""},
  };
  // Write permission for the group alone (0720) is enough to be refused, while read and search
  // permission for others (0755) is not.
  for (const Case& c : cases) {
    ::chmod(dir.c_str(), c.mode);
    ChildRun r = create_in_child();
    EXPECT_EQ(r.status, c.rc) << std::oct << c.mode;
    EXPECT_EQ(r.out, c.why);
  }
  // Only root can give the directory away. Its mode is still 0755 from the last case, so the owner
  // alone causes the refusal.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    ChildRun r = create_in_child();
    EXPECT_EQ(r.status, ERROR_ACCESS_DENIED);
    EXPECT_EQ(r.out, "pipe directory " + dir + ": owned by another user");
    ::chown(dir.c_str(), 0, 0);
  }
}

TEST(PipeDirTest, DefaultsToTheRuntimeDirThenTmp) {
  ::unsetenv("ZARVEL_PIPE_DIR");
  const char* saved = ::getenv("XDG_RUNTIME_DIR");
  // Copied because the setenv below may invalidate the pointer from getenv.
  std::string keep = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/77", 1);
  EXPECT_EQ(pipe_dir_path(), "/run/user/77/zarvel");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(pipe_dir_path(), "/tmp/zarvel-" + std::to_string(::geteuid()));
  ::setenv("ZARVEL_PIPE_DIR", "/x/y", 1);
  // An explicit directory is used as it stands, with nothing appended.
  EXPECT_EQ(pipe_dir_path(), "/x/y");
  ::unsetenv("ZARVEL_PIPE_DIR");
  if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}
