// The table of children that an interrupt ends: each keeps its own kind,
// and a full table says so. Then the signal thread, in a forked processor
// of the test's: an interrupt ends the children and cuts the processor's
// own waits short, a stop stops them with it and a continue resumes them.
#include "vdm/run/interrupt.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/host.h"

TEST(InterruptTest, EachChildKeepsItsKindAndAFullTableSaysSo) {
  // Pids that name no process of ours: the table only records them.
  const pid_t base = 4000000;
  EXPECT_TRUE(note_child(base, ChildKind::kProcessor));
  EXPECT_TRUE(note_child(base + 1, ChildKind::kProgram));
  // Noting the program did not turn the processor into one.
  EXPECT_EQ(signal_for_child(base), SIGTERM);
  EXPECT_EQ(signal_for_child(base + 1), SIGKILL);
  forget_child(base);
  EXPECT_EQ(signal_for_child(base), 0);
  EXPECT_TRUE(note_child(base + 2, ChildKind::kProcessor));
  EXPECT_EQ(signal_for_child(base + 1), SIGKILL);
  EXPECT_EQ(signal_for_child(base + 2), SIGTERM);
  int noted = 2;
  for (pid_t pid = base + 3; note_child(pid, ChildKind::kProgram); ++pid) ++noted;
  EXPECT_EQ(noted, 256);
  forget_all_children();
  EXPECT_EQ(signal_for_child(base + 1), 0);
}

TEST(InterruptTest, DosRunsAreNotedByTheirPidfdsAndAFullTableSaysSo) {
  // Descriptor numbers only, 0 among them: the table records them.
  EXPECT_FALSE(note_dos_run(-1));
  int noted = 0;
  for (int fd = 0; note_dos_run(fd); ++fd) ++noted;
  EXPECT_EQ(noted, 16);
  forget_dos_run(0);
  EXPECT_TRUE(note_dos_run(100));   // 0's slot is free again
  EXPECT_FALSE(note_dos_run(101));  // and then none is
  forget_all_children();
  EXPECT_TRUE(note_dos_run(0));
  forget_all_children();
}

namespace {

// A program of the processor's: waits until it is ended.
pid_t start_program() {
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // however the test ends
    if (::getppid() != parent) ::_exit(1);
    for (;;) ::pause();
  }
  return pid;
}

char process_state(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return '?';
  char state = '?';
  if (std::fscanf(f, "%*d (%*[^)]) %c", &state) != 1) state = '?';
  std::fclose(f);
  return state;
}

bool state_becomes(pid_t pid, char state) {
  for (int i = 0; i < 500; ++i) {
    if (process_state(pid) == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Reads what the processor reports, one byte at a time; 0 once it is gone.
char report_from(int fd) {
  char c = 0;
  return ::read(fd, &c, 1) == 1 ? c : 0;
}

void say(int fd, char c) { (void)!::write(fd, &c, 1); }

// A process of the test's with the pid `want`, waiting to be ended; -1
// when the pid cannot be chosen (that needs root).
pid_t start_program_with_pid(pid_t want) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    FILE* last = std::fopen("/proc/sys/kernel/ns_last_pid", "w");
    if (last == nullptr) return -1;
    std::fprintf(last, "%d", want - 1);
    if (std::fclose(last) != 0) return -1;
    pid_t pid = start_program();
    if (pid == want) return pid;
    ::kill(pid, SIGKILL);  // another process took it first
    ::waitpid(pid, nullptr, 0);
  }
  return -1;
}

enum class Wait { kPoll, kRead };

// In the forked processor: the program is noted, the processor waits as
// `wait` says, and reports what became of the wait ('E' for EINTR) and of
// the program ('K' for SIGKILL) before it ends by the signal.
[[noreturn]] void processor_waiting(Wait wait, int report) {
  start_signal_loop();
  pid_t program = start_program();
  note_child(program, ChildKind::kProgram);
  int never[2];
  if (::pipe(never) != 0) ::_exit(2);
  say(report, 'R');
  int got;
  if (wait == Wait::kPoll) {
    struct pollfd p = {never[0], POLLIN, 0};
    got = poll_unless_interrupted(&p, 1, -1);
  } else {
    char c;
    got = static_cast<int>(::read(never[0], &c, 1));
  }
  say(report, got < 0 && errno == EINTR ? 'E' : 'W');
  int status = 0;
  ::waitpid(program, &status, 0);
  say(report, WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 'K' : 'L');
  end_if_interrupted();
  ::_exit(3);
}

}  // namespace

TEST(SignalLoopTest, AnInterruptEndsTheProgramsCutsTheWaitShortAndEndsTheProcessorByIt) {
  for (Wait wait : {Wait::kPoll, Wait::kRead}) {
    SCOPED_TRACE(wait == Wait::kPoll ? "poll" : "read");
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t processor = ::fork();
    if (processor == 0) {
      ::close(report[0]);
      processor_waiting(wait, report[1]);
    }
    ::close(report[1]);
    ASSERT_EQ(report_from(report[0]), 'R');
    // A read may begin only after the wake came: each interrupt sends one.
    std::string seen;
    for (int i = 0; i < 50 && seen.empty(); ++i) {
      ::kill(processor, SIGINT);
      struct pollfd p = {report[0], POLLIN, 0};
      if (::poll(&p, 1, 100) == 1) seen += report_from(report[0]);
    }
    if (seen.empty()) ::kill(processor, SIGKILL);  // its wait went on
    seen += report_from(report[0]);
    EXPECT_EQ(seen, "EK");
    int status = 0;
    ASSERT_EQ(::waitpid(processor, &status, 0), processor);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    ::close(report[0]);
  }
}

TEST(SignalLoopTest, AStopStopsTheProgramsWithTheProcessorAndAContinueResumesThem) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t processor = ::fork();
  if (processor == 0) {
    ::close(report[0]);
    start_signal_loop();
    pid_t program = start_program();
    note_child(program, ChildKind::kProgram);
    (void)!::write(report[1], &program, sizeof program);
    // Resumed, it reports how long it was stopped, for no time limit to
    // count that.
    while (stopped_ms() == 0) ::usleep(1000);
    long long ms = stopped_ms();
    (void)!::write(report[1], &ms, sizeof ms);
    ::kill(program, SIGKILL);
    ::_exit(0);
  }
  ::close(report[1]);
  pid_t program = 0;
  ASSERT_EQ(::read(report[0], &program, sizeof program), static_cast<ssize_t>(sizeof program));
  ::kill(processor, SIGTSTP);
  EXPECT_TRUE(state_becomes(processor, 'T'));
  EXPECT_TRUE(state_becomes(program, 'T'));
  // Stopped, they stay so.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(process_state(program), 'T');
  ::kill(processor, SIGCONT);
  struct pollfd p = {report[0], POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) ::kill(processor, SIGKILL);  // it went on stopped
  long long ms = 0;
  ASSERT_EQ(::read(report[0], &ms, sizeof ms), static_cast<ssize_t>(sizeof ms));
  EXPECT_GE(ms, 200);
  int status = 0;
  ASSERT_EQ(::waitpid(processor, &status, 0), processor);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(report[0]);
}

TEST(SignalLoopTest, ASignalReachesNoProcessThatTookTheNotedOnesPid) {
  // The processor notes a program and a DOS run, both of which end and
  // are reaped before they are forgotten; another process then takes
  // each pid. A stop, a continue and an interrupt must reach neither.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t processor = ::fork();
  if (processor == 0) {
    ::close(report[0]);
    start_signal_loop();
    pid_t ended[2] = {start_program(), start_program()};
    note_child(ended[0], ChildKind::kProgram);
    note_dos_run(pidfd_open(ended[1]).release());
    for (pid_t pid : ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    (void)!::write(report[1], ended, sizeof ended);
    struct pollfd p = {report[1], 0, 0};
    poll_unless_interrupted(&p, 1, -1);
    end_if_interrupted();
    ::_exit(3);
  }
  ::close(report[1]);
  pid_t ended[2];
  ASSERT_EQ(::read(report[0], ended, sizeof ended), static_cast<ssize_t>(sizeof ended));
  pid_t others[2] = {start_program_with_pid(ended[0]), start_program_with_pid(ended[1])};
  if (others[0] < 0 || others[1] < 0) {
    for (pid_t pid : others) {
      if (pid > 0) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
    }
    ::kill(processor, SIGKILL);
    ::waitpid(processor, nullptr, 0);
    ::close(report[0]);
    GTEST_SKIP() << "choosing a pid needs root";
  }
  ::kill(processor, SIGTSTP);
  EXPECT_TRUE(state_becomes(processor, 'T'));
  ::kill(processor, SIGCONT);
  EXPECT_TRUE(state_becomes(processor, 'S'));
  ::kill(processor, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(processor, &status, 0), processor);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  for (pid_t pid : others) {
    EXPECT_EQ(process_state(pid), 'S') << pid;  // neither stopped nor killed
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ::close(report[0]);
}
