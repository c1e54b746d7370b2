#include "vdm/dosbox/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "vdm/base/output.h"
#include "vdm/console/screen.h"
#include "vdm/console/terminal.h"
#include "vdm/dosbox/wire.h"
#include "vdm/run/exitcodes.h"
#include "vdm/run/interrupt.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kLongestLimitS = 1e9;

// Milliseconds left until `deadline`, for poll: -1 without one.
int left_ms(bool has_deadline, Clock::time_point deadline) {
  if (!has_deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// One message of the run, without waiting: its tag, 0 for none yet, -1
// when the run's side is closed.
int read_message(const Fd& channel, char* buf, size_t size, ssize_t* got) {
  ssize_t n = ::recv(channel.get(), buf, size, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  if (n <= 0) return -1;
  *got = n;
  return static_cast<unsigned char>(buf[0]);
}

// Copies what the FIFO holds to `output` (or, with `hold`, into it),
// without waiting; once a write fails (its reader is gone) *output_open
// turns false and the rest is read and dropped.
void relay_available(int fifo, int output, bool* output_open, std::string* hold = nullptr) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fifo, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (hold != nullptr)
      hold->append(buf, static_cast<size_t>(n));
    else if (*output_open && !write_fd(output, std::string(buf, static_cast<size_t>(n))))
      *output_open = false;
  }
}

// What a drawn screen's terminal would show of the output waits, while
// the screen is drawn there, to come after it.
struct Streams {
  TerminalView* view = nullptr;  // null: the screen is not drawn
  std::string* held = nullptr;   // null: the output goes elsewhere
};

enum class Ending { kEnded, kDied, kTimedOut, kInterrupted, kReaderGone, kEndKey };

// The program's output to `output`, and its screen (when the plan
// captures it) to `screen_to`, until the run ends.
Ending relay(Run* run, const DosPlan& plan, int output, int screen_to, double limit_s,
             double break_grace_s, Streams streams) {
  // Longer than a machine runs is no limit; the clock's range is not
  // for years in milliseconds.
  if (limit_s > kLongestLimitS) limit_s = 0;
  Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long long>(limit_s * 1000));
  long long stopped_before = stopped_ms();
  bool break_sent = false;
  Clock::time_point break_deadline;
  int fifo = plan.out.get();
  bool output_open = true;
  // A screen nobody can see is no reason to end the program.
  bool screen_open = true;
  // The view's frames are read first: what the program wrote before
  // them is out before the screen is drawn, and then waits or is dropped.
  auto relay_all = [&] {
    std::string frames;
    if (streams.view != nullptr) {
      bool taken = true;
      relay_available(plan.view.get(), -1, &taken, &frames);
    }
    bool drawn = streams.view != nullptr && streams.view->shown();
    bool dropped = false;
    if (plan.screen.ok())
      relay_available(plan.screen.get(), screen_to, drawn ? &dropped : &screen_open);
    relay_available(fifo, output, &output_open, drawn ? streams.held : nullptr);
    if (streams.view != nullptr) {
      if (!frames.empty()) streams.view->take(frames.data(), frames.size());
      streams.view->catch_up();
    }
  };
  for (;;) {
    struct pollfd fds[5] = {{fifo, POLLIN, 0},
                            {run->channel.get(), POLLIN, 0},
                            {plan.screen.get(), POLLIN, 0},
                            {run->pidfd.get(), POLLIN, 0},
                            {plan.view.get(), POLLIN, 0}};
    auto limit = [&] {
      auto stopped = std::chrono::milliseconds(stopped_ms() - stopped_before);
      int left = left_ms(limit_s > 0, deadline + stopped);
      int grace = left_ms(break_sent, break_deadline);
      return grace >= 0 && (left < 0 || grace < left) ? grace : left;
    };
    nfds_t count = 5;  // the descriptors not there are -1, and not polled
    // Once the break is sent, the wait is the grace's, not the signal's.
    int ready = break_sent ? ::poll(fds, count, limit())
                           : poll_unless_interrupted(fds, count, limit());
    // Interrupted: the program gets DOS's Ctrl-Break, and its grace to
    // clean up (remove what it half wrote) and end; then it is ended.
    if (interrupted() && !break_sent) {
      // The terminal is the user's again at once: what ends the session
      // (zarvel killed, its reaper's SIGTERM) may not wait for the grace.
      if (streams.view != nullptr) streams.view->end();
      keyboard_stopped();
      break_sent = true;
      break_deadline = Clock::now() + std::chrono::milliseconds(
                                          static_cast<long long>(break_grace_s * 1000));
      char tag = wire::kBreakTag;
      if (break_grace_s <= 0 || ::send(run->channel.get(), &tag, 1, MSG_NOSIGNAL) != 1)
        return Ending::kInterrupted;
      continue;
    }
    if (break_sent && left_ms(true, break_deadline) == 0) return Ending::kInterrupted;
    relay_all();
    // Its reader gone: the program ends as one writing to a closed pipe.
    if (!output_open) return Ending::kReaderGone;
    if (ready == 0 && limit() == 0) return Ending::kTimedOut;  // not while stopped
    char buf[16];
    ssize_t got = 0;
    int tag = read_message(run->channel, buf, sizeof buf, &got);
    // Not the end: what follows it may be, though the run has gone since.
    if (tag == wire::kTempFullTag) {
      if (got == 2) run->temp_full = buf[1];
      continue;
    }
    if (tag == wire::kCyclesTag) {
      if (got == static_cast<ssize_t>(1 + sizeof run->cycles))
        std::memcpy(&run->cycles, buf + 1, sizeof run->cycles);
      continue;
    }
    if (tag == wire::kEndKeyTag) {
      relay_all();
      return Ending::kEndKey;
    }
    if (tag == wire::kEndedTag) {
      run->code_text.assign(buf + 1, static_cast<size_t>(got > 1 ? got - 1 : 0));
      relay_all();
      if (break_sent) return Ending::kInterrupted;
      return output_open ? Ending::kEnded : Ending::kReaderGone;
    }
    if (tag < 0 || (fds[3].revents & POLLIN) != 0) {
      relay_all();
      return break_sent ? Ending::kInterrupted : Ending::kDied;
    }
  }
}

// What the program wrote to its standard error, when that had a file of
// its own, goes to `to`.
void copy_error_file(const std::string& path, int to) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.ok()) copy_fd(fd.get(), to);
}

// The exit code in what MERGE.EXE wrote to Y:\RC, and the graphics mode
// the program switched to (" Gnn" after the code; -1 for none).
bool parse_exit_code(const std::string& text, int* code, int* graphics) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  *code = std::atoi(text.c_str());
  size_t g = text.find(" G");
  *graphics = g != std::string::npos
                  ? static_cast<int>(std::strtol(text.c_str() + g + 2, nullptr, 16))
                  : -1;
  return *code <= 255;
}

int program_result(const Run& run, const DosPlan& plan, const DosRequest& request,
                   std::string* error) {
  copy_error_file(plan.dir.y("ERR"), request.error);
  if (::access(plan.dir.y("KEYWAIT").c_str(), F_OK) == 0) {
    *error = "the program waits for keyboard input, which this session has none of";
    return kExitNoCode;
  }
  int code, graphics;
  if (!parse_exit_code(run.code_text, &code, &graphics)) {
    *error = "DOSBox ended before the program gave an exit code";
    return kExitNoCode;
  }
  if (graphics >= 0 && plan.screen_captured) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%02Xh", graphics & 0xff);
    write_fd(request.screen, "zarvel-vdm: " + request.word +
                                 ": switched the screen to graphics mode " + mode +
                                 ", which is not shown\r\n");
  }
  return code;
}

}  // namespace

void Run::end(bool kill) {
  if (pid <= 0) return;
  if (kill) pidfd_kill(pidfd, SIGKILL);
  if (child) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  forget_dos_run(pidfd.get());
  pid = -1;
}

bool send_request(const Run& run, const DosPlan& plan) {
  std::string message = request_message(plan);
  if (message.size() > wire::kMaxRequest) return false;
  struct iovec iov = {message.data(), message.size()};
  struct msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // The input goes with the request, for the run to read from itself.
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  int fd = plan.input >= 0 ? plan.input : plan.keyboard;
  if (fd >= 0) {
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
  }
  return ::sendmsg(run.channel.get(), &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
}

namespace {

enum class Start {
  kStarted,      // run.pid is the run's
  kGone,         // ended before it took the request: nothing of it ran
  kFailed,       // it could not take the run's directory
  kInterrupted,  // a signal asks us to stop
};

Start wait_for_start(Run* run, int ms) {
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    struct pollfd p = {run->channel.get(), POLLIN, 0};
    int ready = poll_unless_interrupted(&p, 1, left_ms(true, deadline));
    if (interrupted()) return Start::kInterrupted;
    if (ready == 0) return Start::kGone;
    char buf[16];
    ssize_t got = 0;
    int tag = read_message(run->channel, buf, sizeof buf, &got);
    if (tag < 0) return Start::kGone;
    if (tag == wire::kFailedTag) return Start::kFailed;
    if (tag != wire::kStartedTag || got != 5) continue;
    std::int32_t pid;
    std::memcpy(&pid, buf + 1, sizeof pid);
    // From here on the request is the run's: it is never sent again.
    if (!run->child) {
      run->pidfd = pidfd_open(pid);
      // The run holds its socket until it ends: still open, the pidfd is
      // the run's, not that of a process that got its pid since. Closed,
      // the run is over already, and its end is read from the socket.
      struct pollfd still = {run->channel.get(), POLLRDHUP, 0};
      if (::poll(&still, 1, 0) > 0 && (still.revents & POLLRDHUP) != 0) {
        run->pidfd.reset();
        return Start::kStarted;
      }
      if (run->pidfd.ok()) {
        run->pid = pid;
        note_dos_run(run->pidfd.get());
      }
    }
    return Start::kStarted;
  }
}

// The program met a full drive Y:; it saw what DOS shows of a full disk,
// and the user learns which drive it was, and why.
void say_temp_full(const Run& run, const DosRequest& request, const DosSettings& settings) {
  std::string why = run.temp_full == 'B'
                        ? "it holds at most " + std::to_string(settings.temp_size_mb) +
                              " MB (DOS_TEMP_SIZE)"
                        : request.run_base.substr(0, request.run_base.rfind('/')) +
                              " has no space left";
  write_fd(request.error, "zarvel-vdm: " + request.word + ": drive Y: (TEMP) is full: " + why +
                              "\r\n");
}

int relay_to_end(Run* run, const DosPlan& plan, const DosRequest& request,
                 const DosSettings& settings, std::string* error) {
  int screen_to = settings.screen == DosSettings::Screen::kOutput ? request.output : request.screen;
  std::optional<TerminalView> view;
  std::string held;
  Streams streams;
  if (plan.view.ok()) {
    streams.view = &view.emplace(request.screen, plan.view_caps);
    if (same_file(request.output, request.screen)) streams.held = &held;
  }
  Ending ending = relay(run, plan, request.output, screen_to, settings.time_limit_s,
                        settings.break_grace_s, streams);
  if (view) view->end(request.word);
  if (!held.empty()) write_fd(request.output, held);
  run->end(ending != Ending::kEnded);
  if (run->temp_full != 0) say_temp_full(*run, request, settings);
  switch (ending) {
    case Ending::kReaderGone:
      return 128 + SIGPIPE;
    case Ending::kInterrupted:
      return kExitNoCode;
    case Ending::kTimedOut:
      *error = "ran out of its time limit";
      return kExitTimedOut;
    case Ending::kDied:
      *error = "DOSBox ended before the program gave an exit code";
      return kExitNoCode;
    case Ending::kEndKey:
      *error = "ended from the terminal (Ctrl-])";
      return kExitNoCode;
    case Ending::kEnded:
      break;
  }
  return program_result(*run, plan, request, error);
}

}  // namespace

int run_to_end(Run* run, int start_ms, const DosPlan& plan, const DosRequest& request,
               const DosSettings& settings, std::string* error, bool* gone) {
  *gone = false;
  // The terminal is the program's keyboard while the run lasts.
  RawKeyboard raw(plan.keyboard);
  switch (wait_for_start(run, start_ms)) {
    case Start::kStarted:
      return relay_to_end(run, plan, request, settings, error);
    case Start::kInterrupted:
      return kExitNoCode;
    case Start::kFailed:
      *error = "cannot prepare a DOS session";
      return kExitNoCode;
    case Start::kGone:
      break;
  }
  *gone = true;
  return kExitNoCode;
}
