#include "vdm/dosbox/cold.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vdm/dosbox/boot.h"
#include "vdm/dosbox/files.h"
#include "vdm/dosbox/pool.h"
#include "vdm/dosbox/runner.h"
#include "vdm/dosbox/wire.h"
#include "vdm/run/exitcodes.h"
#include "vdm/run/interrupt.h"

namespace {

// A DOSBox start takes a tenth of a second; many at once on a small
// machine take seconds.
constexpr int kBootMs = 30000;

// The last 4 KiB of a log.
std::string log_tail(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return "";
  off_t size = ::lseek(fd.get(), 0, SEEK_END);
  char buf[4096];
  ssize_t n = ::pread(fd.get(), buf, sizeof buf, size > 4096 ? size - 4096 : 0);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// What DOSBox itself said of its end, for the message: its exit status
// and the last lines of its log, which goes with the run's directory.
std::string why_dosbox_ended(const Run& run, const std::string& boot) {
  std::string why;
  if (run.status >= 0 && WIFEXITED(run.status))
    why = " (its exit status " + std::to_string(WEXITSTATUS(run.status)) + ")";
  if (run.status >= 0 && WIFSIGNALED(run.status))
    why = " (ended by signal " + std::to_string(WTERMSIG(run.status)) + ")";
  std::string log = log_tail(boot + "/dosbox.log");
  while (!log.empty() && (log.back() == '\n' || log.back() == '\r')) log.pop_back();
  // Its last three lines.
  size_t start = log.size();
  for (int lines = 0; lines < 3 && start > 0; ++lines) {
    size_t nl = log.rfind('\n', start - 1);
    start = nl == std::string::npos ? 0 : nl;
  }
  std::string tail = log.substr(start < log.size() && log[start] == '\n' ? start + 1 : start);
  if (!tail.empty()) why += "; its log ends: " + tail;
  for (char& c : why) {
    if (c == '\n') c = '|';
    if (c == '\r') c = ' ';
  }
  return why;
}

// Where the speed an engine or a cold run came to is kept, for the next
// cold run to start at (inside/cycles.h): beside the engines, the user's
// alone; "" for nowhere.
std::string speed_file(const DosRequest& request) {
  std::string home = engines_home(request.pipe_dir, request.cache);
  return home.empty() ? "" : home + "/.cycles";
}

// DOSBox's variable for it, when a speed is known.
std::vector<std::string> known_speed(const std::string& file) {
  long speed = file.empty() ? 0 : std::atol(read_small_file(file).c_str());
  if (speed <= 0 || speed >= wire::kCyclesLimit) return {};
  return {std::string(wire::kCyclesVar) + "=" + std::to_string(speed)};
}

// A run reports only the speed it came to above the one it started at.
void keep_speed(const std::string& file, int speed) {
  if (!file.empty() && speed > 0 && speed < wire::kCyclesLimit)
    write_file_atomically(file, std::to_string(speed) + "\n");
}

}  // namespace

int run_cold(const DosRequest& request, const DosSettings& settings, const DosPlan& plan,
             std::string* error) {
  std::string boot = plan.dir.path() + "/boot";
  int pair[2];
  if (::mkdir(boot.c_str(), 0700) != 0 || !write_boot_dir(boot, settings) ||
      ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    *error = "cannot prepare a DOS session";
    return kExitNoCode;
  }
  Run run;
  run.channel.reset(pair[0]);
  Fd theirs(pair[1]);
  if (!send_request(run, plan)) {
    *error = "cannot prepare a DOS session";
    return kExitNoCode;
  }
  std::string speed = speed_file(request);
  std::vector<std::string> vars = known_speed(speed);
  vars.push_back(std::string(wire::kChannelVar) + "=" + std::to_string(wire::kSocketFd));
  std::vector<std::string> env = dosbox_environment(request, settings, boot, vars);
  std::string why;
  pid_t pid = start_dosbox(request.dosbox, boot, env, theirs.get(), &why);
  if (pid < 0) {
    *error = "cannot start DOSBox (" + request.dosbox + "): " + why;
    return kExitCannotRun;
  }
  theirs.reset();
  run.pid = pid;
  run.child = true;
  run.pidfd = pidfd_open(pid);
  note_dos_run(run.pidfd.get());
  bool gone = false;
  int code = run_to_end(&run, kBootMs, plan, request, settings, error, &gone);
  if (gone) *error = "DOSBox ended before the program gave an exit code";
  keep_speed(speed, run.cycles);
  // Done with it (a DOSBox still there, as after an interrupt before the
  // run began, is ended): its status is then known for the message.
  run.end(true);
  if (error->compare(0, 12, "DOSBox ended") == 0) *error += why_dosbox_ended(run, boot);
  return code;
}
