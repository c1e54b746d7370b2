// The table of children that an interrupt ends: each keeps its own kind,
// and a full table says so. Then the signal thread, in a forked processor
// of the test's: an interrupt ends the children and cuts the processor's
// own waits short, a stop stops them with it and a continue resumes them.
#include "vdm/run/interrupt.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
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

// A processor of the test's, forked: `body` runs there with its signal
// thread started and the write end of a pipe to report on; whatever
// becomes of the test, the processor is ended and reaped.
class Processor {
 public:
  explicit Processor(const std::function<void(int report)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      start_signal_loop();
      body(fds[1]);
      ::_exit(3);
    }
    ::close(fds[1]);
    report_ = fds[0];
  }
  ~Processor() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (report_ >= 0) ::close(report_);
  }
  pid_t pid() const { return pid_; }
  int report() const { return report_; }
  // Reads a report of `size` bytes, waiting at most `ms`.
  bool read_report(void* data, size_t size, int ms = 5000) {
    struct pollfd p = {report_, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1 && ::read(report_, data, size) == static_cast<ssize_t>(size);
  }
  // Its exit status, as the shell would see it (128 + N for signal N).
  int wait() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  }

 private:
  pid_t pid_ = -1;
  int report_ = -1;
};

enum class Wait { kPoll, kRead };

// In the processor: the program is noted, the processor waits as `wait`
// says, and reports what became of the wait ('E' for EINTR) and of the
// program ('K' for SIGKILL) before it ends by the signal.
void wait_with_a_program(Wait wait, int report) {
  pid_t program = start_program();
  note_child(program, ChildKind::kProgram);
  int never[2];
  if (::pipe(never) != 0) return;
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
}

}  // namespace

TEST(SignalLoopTest, AnInterruptEndsTheProgramsCutsTheWaitShortAndEndsTheProcessorByIt) {
  for (Wait wait : {Wait::kPoll, Wait::kRead}) {
    SCOPED_TRACE(wait == Wait::kPoll ? "poll" : "read");
    Processor processor([wait](int report) { wait_with_a_program(wait, report); });
    char ready = 0;
    ASSERT_TRUE(processor.read_report(&ready, 1));
    ASSERT_EQ(ready, 'R');
    // A read may begin only after the wake came: each interrupt sends one.
    char seen[2] = {0, 0};
    bool reported = false;
    for (int i = 0; i < 50 && !reported; ++i) {
      ::kill(processor.pid(), SIGINT);
      reported = processor.read_report(&seen[0], 1, 100);
    }
    ASSERT_TRUE(reported) << "its wait went on";
    ASSERT_TRUE(processor.read_report(&seen[1], 1));
    EXPECT_EQ(std::string(seen, 2), "EK");
    EXPECT_EQ(processor.wait(), 128 + SIGINT);
  }
}

TEST(SignalLoopTest, AStopStopsTheProgramsWithTheProcessorAndAContinueResumesThem) {
  Processor processor([](int report) {
    pid_t program = start_program();
    note_child(program, ChildKind::kProgram);
    (void)!::write(report, &program, sizeof program);
    // Resumed, it reports how long it was stopped, for no time limit to
    // count that.
    while (stopped_ms() == 0) ::usleep(1000);
    long long ms = stopped_ms();
    (void)!::write(report, &ms, sizeof ms);
    ::kill(program, SIGKILL);
    ::_exit(0);
  });
  pid_t program = 0;
  ASSERT_TRUE(processor.read_report(&program, sizeof program));
  ::kill(processor.pid(), SIGTSTP);
  EXPECT_TRUE(state_becomes(processor.pid(), 'T'));
  EXPECT_TRUE(state_becomes(program, 'T'));
  // Stopped, they stay so.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(process_state(program), 'T');
  ::kill(processor.pid(), SIGCONT);
  long long ms = 0;
  ASSERT_TRUE(processor.read_report(&ms, sizeof ms)) << "it went on stopped";
  EXPECT_GE(ms, 200);
  EXPECT_EQ(processor.wait(), 0);
}

TEST(SignalLoopTest, ASignalReachesNoProcessThatTookTheNotedOnesPid) {
  // The processor notes a program and a DOS run, both of which end and
  // are reaped before they are forgotten; another process then takes
  // each pid. A stop, a continue and an interrupt must reach neither.
  Processor processor([](int report) {
    pid_t ended[2] = {start_program(), start_program()};
    note_child(ended[0], ChildKind::kProgram);
    note_dos_run(pidfd_open(ended[1]).release());
    for (pid_t pid : ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    (void)!::write(report, ended, sizeof ended);
    struct pollfd p = {report, 0, 0};
    poll_unless_interrupted(&p, 1, -1);
    end_if_interrupted();
  });
  pid_t ended[2];
  ASSERT_TRUE(processor.read_report(ended, sizeof ended));
  pid_t others[2] = {start_program_with_pid(ended[0]), start_program_with_pid(ended[1])};
  auto end_others = [&] {
    for (pid_t pid : others) {
      if (pid > 0) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
    }
  };
  if (others[0] < 0 || others[1] < 0) {
    end_others();
    GTEST_SKIP() << "choosing a pid needs root";
  }
  ::kill(processor.pid(), SIGTSTP);
  EXPECT_TRUE(state_becomes(processor.pid(), 'T'));
  ::kill(processor.pid(), SIGCONT);
  EXPECT_TRUE(state_becomes(processor.pid(), 'S'));
  ::kill(processor.pid(), SIGINT);
  EXPECT_EQ(processor.wait(), 128 + SIGINT);
  for (pid_t pid : others) {
    char state = process_state(pid);
    EXPECT_TRUE(state == 'S' || state == 'R') << pid << " " << state;  // neither stopped nor killed
  }
  end_others();
}

TEST(SignalLoopTest, AProcessorReadingItsTerminalInTheBackgroundIsStopped) {
  // A session of the test's own on a pseudo-terminal; the processor runs
  // in a background process group of it and reads the terminal. As with
  // any program, the read stops it (SIGTTIN); it does not fail.
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  pid_t leader = ::fork();
  if (leader == 0) {
    ::close(report[0]);
    ::setsid();
    if (::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(2);
    pid_t processor = ::fork();
    if (processor == 0) {
      ::setpgid(0, 0);  // not the terminal's foreground group
      start_signal_loop();
      char c;
      ssize_t got = ::read(slave, &c, 1);
      say(report[1], got < 0 ? 'F' : 'R');  // failed, or read once resumed
      ::_exit(0);
    }
    ::setpgid(processor, processor);
    (void)!::write(report[1], &processor, sizeof processor);
    ::waitpid(processor, nullptr, 0);
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(slave);
  pid_t processor = 0;
  ASSERT_EQ(::read(report[0], &processor, sizeof processor), static_cast<ssize_t>(sizeof processor));
  EXPECT_TRUE(state_becomes(processor, 'T'));
  ::kill(processor, SIGKILL);
  char seen = 0;
  EXPECT_NE(::read(report[0], &seen, 1), 1) << seen;  // it never went on to report
  ::waitpid(leader, nullptr, 0);
  ::close(report[0]);
  ::close(master);
}

namespace {

// A signal thread as the programs start one: it takes the terminal's
// stops, and says whether one reached it within a second.
std::atomic<bool> stop_reached{false};

void* take_terminal_stop(void*) {
  pass_terminal_stops_to(static_cast<pid_t>(::gettid()));
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTTOU);
  struct timespec second = {1, 0};
  stop_reached = ::sigtimedwait(&set, nullptr, &second) == SIGTTOU;
  return nullptr;
}

}  // namespace

TEST(SignalLoopTest, ATerminalStopBeforeTheSignalThreadTakesThemIsHeldForIt) {
  // Between the thread's start and its first step the stop used to meet
  // the default action, which the kernel drops in an orphaned process
  // group (a test's, a service's): the program never stopped.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pass_terminal_stops_to(0);
    ::raise(SIGTTOU);  // no thread takes them yet
    pthread_t thread;
    if (!create_signal_thread(&thread, take_terminal_stop)) ::_exit(2);
    ::pthread_join(thread, nullptr);
    ::_exit(stop_reached ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the stop was lost";
}

TEST(SignalLoopTest, WithoutASignalThreadTheTerminalStopsKeepTheirDefault) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's runtime needs memory past the limit this sets";
#endif
  // Held for a thread that never comes, a stop would never stop the
  // program: a thread that cannot be made (no memory for its stack here)
  // leaves them to their default action.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) ::_exit(2);
    std::fclose(statm);
    struct rlimit used = {};
    used.rlim_cur = used.rlim_max = pages * static_cast<unsigned long>(::getpagesize());
    if (::setrlimit(RLIMIT_AS, &used) != 0) ::_exit(2);
    pthread_t thread;
    if (create_signal_thread(&thread, take_terminal_stop)) ::_exit(3);
    struct sigaction now = {};
    ::sigaction(SIGTTOU, nullptr, &now);
    ::_exit(now.sa_handler == SIG_DFL ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "the thread was made within the limit";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the stops are held for no thread";
}
