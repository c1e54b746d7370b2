// Threads: start, join, and DosExit ending only the calling thread.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/os2.h"

namespace {

std::atomic<ULONG> seen_param{0};
// Becomes true only if DosExit returns to its caller.
std::atomic<bool> after_exit{false};
std::atomic<size_t> stack_size{0};

void thread_body(ULONG param) {
  seen_param = param;
  pthread_attr_t attr;
  // Asks for the running thread's real attributes, so the size is the one in effect, not the one
  // requested.
  pthread_getattr_np(pthread_self(), &attr);
  size_t size = 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  stack_size = size;
  DosExit(EXIT_THREAD, 0);
  after_exit = true;
}

}  // namespace

TEST(ThreadTest, RunsJoinsAndEndsOnlyItself) {
  // 4096 is below the usual pthread minimum of 16384, so a small request must be raised, not
  // refused. The check below therefore asks for at least the requested size.
  for (ULONG stack : {4096u, 1u << 20}) {
    TID tid = 0;
    ASSERT_EQ(DosCreateThread(&tid, thread_body, 42, CREATE_READY | STACK_SPARSE, stack), NO_ERROR);
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), NO_ERROR);
    EXPECT_EQ(seen_param, 42u);
    EXPECT_FALSE(after_exit);
    EXPECT_GE(stack_size, stack);
    // The first wait used the thread up, so its id is no longer valid.
    EXPECT_EQ(DosWaitThread(&tid, DCWW_WAIT), ERROR_INVALID_THREADID);
  }
}

TEST(ThreadTest, InfoBlocksGiveTheProcessId) {
  PTIB tib;
  PPIB pib;
  ASSERT_EQ(DosGetInfoBlocks(&tib, &pib), NO_ERROR);
  EXPECT_EQ(pib->pib_ulpid, static_cast<ULONG>(::getpid()));
}

TEST(EnvironmentTest, ScanEnvAndDelete) {
  ::setenv("ZARVEL_TEST_VAR", "value", 1);
  PCSZ value = nullptr;
  EXPECT_EQ(DosScanEnv("ZARVEL_TEST_VAR", &value), NO_ERROR);
  EXPECT_STREQ(value, "value");
  EXPECT_EQ(DosScanEnv("ZARVEL_TEST_UNSET_VAR", &value), ERROR_ENVVAR_NOT_FOUND);
  ::unsetenv("ZARVEL_TEST_VAR");
  EXPECT_EQ(DosDelete("C:\\nonexistent-dir\\x.bat"), ERROR_FILE_NOT_FOUND);
  // Here a regular file stands where a directory should be, which is a path error. The missing
  // directory above counts as file not found.
  EXPECT_EQ(DosDelete("/etc/passwd/x"), ERROR_PATH_NOT_FOUND);
}
