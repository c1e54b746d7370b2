// The runner's ends, against a stand-in for DOSBox that speaks the run's
// side of the wire (wire.h) on a socket: no DOSBox runs here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/child.h"
#include "vdm/dosbox/runner.h"
#include "vdm/dosbox/wire.h"
#include "vdm/run/exitcodes.h"

namespace {

// What the stand-in does once it is started.
enum class Script {
  kEnds,           // takes the request, writes, ends with exit code 42
  kDies,           // takes it, writes, and ends without an exit code
  kGoes,           // ends before it takes the request
  kFails,          // cannot take the run's directory
  kRunsOn,         // takes it and never ends
  kWritesForever,  // takes it and writes for as long as it can
};

void send_tag(int channel, const std::string& message) {
  if (::send(channel, message.data(), message.size(), MSG_NOSIGNAL) < 0) ::_exit(2);
}

[[noreturn]] void play(Script script, int channel, const std::string& fifo) {
  if (script == Script::kGoes) {
    // Once the request is sent, so the send itself does not race the end
    // (a send to an engine already gone is the warm path's other "gone").
    struct pollfd p = {channel, POLLIN, 0};
    ::poll(&p, 1, -1);
    ::_exit(0);
  }
  char request[wire::kMaxRequest];
  if (::recv(channel, request, sizeof request, 0) <= 0) ::_exit(2);
  if (script == Script::kFails) {
    send_tag(channel, std::string(1, wire::kFailedTag));
    ::pause();
    ::_exit(0);
  }
  std::int32_t pid = ::getpid();
  send_tag(channel, std::string(1, wire::kStartedTag) +
                        std::string(reinterpret_cast<const char*>(&pid), sizeof pid));
  int out = ::open(fifo.c_str(), O_WRONLY);
  if (script == Script::kRunsOn) {
    ::pause();
    ::_exit(0);
  }
  do {
    if (::write(out, "hello\r\n", 7) != 7) ::_exit(2);
  } while (script == Script::kWritesForever);
  if (script == Script::kDies) ::_exit(3);
  send_tag(channel, std::string(1, wire::kEndedTag) + "42");
  ::_exit(0);  // DOSBox ends once the program has
}

struct Result {
  int code;
  std::string error, output;
  bool gone;
  bool stand_in_left;
};

Result run_stand_in(Script script, double limit_s = 0, bool reader_goes = false) {
  TempDir tmp;
  DosPlan plan;
  EXPECT_TRUE(plan.dir.make(tmp.path()));
  std::string fifo = plan.dir.y("OUT");
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  plan.out.reset(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  int output[2], pair[2];
  EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  if (reader_goes) ::close(output[0]);
  ::fcntl(output[0], F_SETFL, O_NONBLOCK);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pair[0]);
    play(script, pair[1], fifo);
  }
  ::close(pair[1]);
  Run run;
  run.channel.reset(pair[0]);
  run.pid = pid;
  run.child = true;
  run.pidfd = pidfd_open(pid);
  DosRequest request;
  request.word = "prog";
  request.output = output[1];
  request.error = request.screen = output[1];
  DosSettings settings;
  settings.time_limit_s = limit_s;
  Result r;
  EXPECT_TRUE(send_request(run, plan));
  r.code = run_to_end(&run, 5000, plan, request, settings, &r.error, &r.gone);
  run.end(true);
  r.stand_in_left = ::kill(pid, 0) == 0;  // reaped by the runner, it is gone
  ::close(output[1]);
  char buf[4096];
  for (ssize_t n; !reader_goes && (n = ::read(output[0], buf, sizeof buf)) > 0;)
    r.output.append(buf, static_cast<size_t>(n));
  if (!reader_goes) ::close(output[0]);
  return r;
}

}  // namespace

TEST(RunnerTest, EachWayARunEnds) {
  ::signal(SIGPIPE, SIG_IGN);  // as zarvel-vdm has it
  const std::string died = "DOSBox ended before the program gave an exit code";
  struct Case {
    const char* what;
    Script script;
    double limit_s;
    bool reader_goes;
    int code;
    std::string error, output;
    bool gone;
  } cases[] = {
      {"it ends", Script::kEnds, 0, false, 42, "", "hello\r\n", false},
      {"DOSBox dies", Script::kDies, 0, false, kExitNoCode, died, "hello\r\n", false},
      {"it goes before it takes the run", Script::kGoes, 0, false, kExitNoCode, "", "", true},
      {"it cannot take the run's directory", Script::kFails, 0, false, kExitNoCode,
       "cannot prepare a DOS session", "", false},
      {"its time runs out", Script::kRunsOn, 0.2, false, kExitTimedOut,
       "ran out of its time limit", "", false},
      {"the reader goes", Script::kWritesForever, 0, true, 128 + SIGPIPE, "", "", false},
  };
  for (const Case& c : cases) {
    Result r = run_stand_in(c.script, c.limit_s, c.reader_goes);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_EQ(r.output, c.output) << c.what;
    EXPECT_EQ(r.gone, c.gone) << c.what;
    EXPECT_FALSE(r.stand_in_left) << c.what;
  }
}
