// One contract for every layer of the OS/2 services: built once against
// the fake and once against the POSIX layer, with the same cases, so that
// the fake answers as the layer does.
#include "tests/contract/contract.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/os2.h"

namespace {

// The low bits hold the instance count, here 1.
constexpr ULONG kByteMode = NP_WAIT | NP_TYPE_BYTE | NP_READMODE_BYTE | 1;

// The defaults describe a valid pipe, so a test names only what it varies. The sizes and time-out
// are those the program itself uses.
APIRET create(const char* name, HPIPE* h, ULONG open_mode = NP_ACCESS_DUPLEX,
              ULONG pipe_mode = kByteMode) {
  return DosCreateNPipe(name, h, open_mode, pipe_mode, 1, 79, 10000);
}

class ContractTest : public ::testing::Test {
 protected:
  // Runs before each test, so pipes left open by one test do not disturb the names of the next.
  void SetUp() override { contract_begin("ZARVEL_CONTRACT", "set here"); }
};

}  // namespace

TEST_F(ContractTest, PipeNamesAndModesThatAreRefused) {
  // Each row departs from a valid call in one respect, either the name or one of the modes, so the
  // expected code belongs to that departure.
  struct Case {
    const char* name;
    ULONG open_mode, pipe_mode;
    APIRET rc;
  } cases[] = {
      {"", NP_ACCESS_DUPLEX, kByteMode, ERROR_PATH_NOT_FOUND},
      {"\\PIPE\\", NP_ACCESS_DUPLEX, kByteMode, ERROR_PATH_NOT_FOUND},
      {"\\PIPE\\a\\b", NP_ACCESS_DUPLEX, kByteMode, ERROR_PATH_NOT_FOUND},
      {"\\PIPE\\..", NP_ACCESS_DUPLEX, kByteMode, ERROR_PATH_NOT_FOUND},
      {"C:\\TMP\\x", NP_ACCESS_DUPLEX, kByteMode, ERROR_PATH_NOT_FOUND},
      {"\\PIPE\\msg", NP_ACCESS_DUPLEX, NP_TYPE_MESSAGE | NP_READMODE_MESSAGE | 1,
       ERROR_INVALID_PARAMETER},
      {"\\PIPE\\nowait", NP_ACCESS_DUPLEX, NP_NOWAIT | 1, ERROR_INVALID_PARAMETER},
      {"\\PIPE\\mode3", 3, kByteMode, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    HPIPE h;
    // The name is added to the message because a failure would otherwise not tell which row it
    // came from.
    EXPECT_EQ(create(c.name, &h, c.open_mode, c.pipe_mode), c.rc) << c.name;
  }
}

TEST_F(ContractTest, ANameHasOnePipe) {
  HPIPE first, second;
  ASSERT_EQ(create("\\PIPE\\once", &first), NO_ERROR);
  // The first pipe is still open here, which is what makes the name busy.
  EXPECT_EQ(create("\\PIPE\\once", &second), ERROR_PIPE_BUSY);
}

TEST_F(ContractTest, HandlesThatNameNoPipe) {
  char buf[8];
  // Starts at 99 so that the check for 0 proves the refused read wrote the count.
  ULONG n = 99;
  EXPECT_EQ(DosConnectNPipe(999), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosDisConnectNPipe(999), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosRead(999, buf, sizeof buf, &n), ERROR_INVALID_HANDLE);
  EXPECT_EQ(n, 0u);
}

TEST_F(ContractTest, ReadBeforeConnectIsRefused) {
  HPIPE h;
  ASSERT_EQ(create("\\PIPE\\early", &h), NO_ERROR);
  char buf[8];
  ULONG n = 99;
  // Creating a pipe is not enough to read from it; DosConnectNPipe has to come first.
  EXPECT_EQ(DosRead(h, buf, sizeof buf, &n), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_EQ(n, 0u);
}

TEST_F(ContractTest, AClientsBytesArriveThenTheEnd) {
  HPIPE h;
  ASSERT_EQ(create("\\PIPE\\data", &h), NO_ERROR);
  // The explicit length 7 carries the NUL and the "x" after it into the string. With the 200 z's
  // that makes 207 bytes, so reads of at most 79 bytes need at least three rounds.
  std::string bytes = std::string("dir\r\n\0x", 7) + std::string(200, 'z');
  // The client has written and closed before the server connects, so the layer must keep the bytes
  // until they are read.
  contract_client_write("\\PIPE\\data", bytes);
  ASSERT_EQ(DosConnectNPipe(h), NO_ERROR);
  std::string got;
  char buf[79];
  for (;;) {
    ULONG n = 0;
    ASSERT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR);
    EXPECT_LE(n, sizeof buf);
    // A successful read of 0 bytes marks the end of the client's data.
    if (n == 0) break;
    got.append(buf, n);
  }
  EXPECT_EQ(got, bytes);
  // Disconnected, the pipe is no longer read.
  EXPECT_EQ(DosDisConnectNPipe(h), NO_ERROR);
  ULONG n = 99;
  EXPECT_EQ(DosRead(h, buf, sizeof buf, &n), ERROR_PIPE_NOT_CONNECTED);
}

TEST_F(ContractTest, AStartRecordOfTheWrongLengthIsRefused) {
  STARTDATA start{};
  // Only the length is meant to be wrong; the session type is set to a real value so that it is
  // not the cause of the refusal.
  start.Length = 24;
  start.SessionType = SSF_TYPE_WINDOWEDVDM;
  ULONG session;
  PID pid;
  EXPECT_EQ(DosStartSession(&start, &session, &pid), ERROR_INVALID_PARAMETER);
}

TEST_F(ContractTest, EnvironmentLookups) {
  PCSZ value = nullptr;
  // SetUp put this variable in place; the second lookup uses a name the test never sets.
  ASSERT_EQ(DosScanEnv("ZARVEL_CONTRACT", &value), NO_ERROR);
  EXPECT_STREQ(value, "set here");
  EXPECT_EQ(DosScanEnv("ZARVEL_CONTRACT_UNSET", &value), ERROR_ENVVAR_NOT_FOUND);
}

namespace {

// Atomic because the test thread sets it while the started thread polls it.
std::atomic<bool> release_thread{false};

void wait_for_release(ULONG) {
  while (!release_thread.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  DosExit(EXIT_THREAD, 0);
}

}  // namespace

TEST_F(ContractTest, ThreadsAreWaitedForOrAskedAbout) {
  // The flag outlives a test run, so a repeated run would otherwise find it already true.
  release_thread = false;
  TID tid;
  EXPECT_EQ(DosCreateThread(&tid, wait_for_release, 0, CREATE_SUSPENDED, 4096),
            ERROR_INVALID_PARAMETER);
  ASSERT_EQ(DosCreateThread(&tid, wait_for_release, 0, CREATE_READY | STACK_SPARSE, 4096),
            NO_ERROR);
  // The thread cannot have ended yet, since it is held until the flag is set; this makes the
  // answer independent of timing.
  EXPECT_EQ(DosWaitThread(&tid, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
  release_thread = true;
  EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
  // A successful wait uses up the thread id, so a second wait finds no such thread.
  EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), ERROR_INVALID_THREADID);
}
