// Running a DOS program in DOSBox, so that its output and exit code come
// back as a host program's do: in a warm engine of the user's when one
// can be had (warm.h), else in a DOSBox started for it alone.
//
// A cold run gets a directory of its own, mounted as Y:, holding DOSBox's
// configuration, Y:\RUN.BAT, the program's input (Y:\IN), a FIFO for its
// output (Y:\OUT) and, once it has ended, its exit code (Y:\RC). DOSBox
// sees the session's drives as zarvel-vdm does: C: its starting directory,
// and those DOS_DRIVE_x adds. DOSBox opens a redirection target several
// times before it writes, so the FIFO is held open here for reading and
// writing from the start: a reader that opened it plainly could see a
// false end of data in between.
#include "vdm/dosbox/engine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "vdm/dosbox/config.h"
#include "vdm/dosbox/rundir.h"
#include "vdm/dosbox/warm.h"
#include "vdm/interrupt.h"
#include "vdm/program.h"

extern char** environ;
extern const unsigned char kKeywaitCom[];
extern const size_t kKeywaitCom_size;

namespace {

struct Started {
  pid_t pid = -1;
  std::string error;
};

Started start_dosbox(const DosRequest& request, const DosSettings& settings, const RunDir& dir) {
  const std::string& dosbox = request.dosbox;
  Started started;
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int log_fd =
      ::open(dir.file("dosbox.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (null_fd < 0 || log_fd < 0) {
    started.error = std::strerror(errno);
  } else {
    std::vector<std::string> env = dosbox_environment(request, settings, dir.path(), dir.path());
    started.pid = start_program(dosbox, {dosbox, "-conf", dir.file("dosbox.conf")}, &env,
                                {{null_fd, 0}, {log_fd, 1}, {log_fd, 2}}, &started.error);
  }
  if (null_fd >= 0) ::close(null_fd);
  if (log_fd >= 0) ::close(log_fd);
  return started;
}

// Relays output until DOSBox ends or the time limit runs out. Returns
// DOSBox's wait status, or -1 when the limit ended it; *output_failed
// when the output went away and DOSBox was ended for it.
int relay_until_end(pid_t pid, int fifo, int output, double limit_s, bool* output_failed) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long long>(limit_s * 1000));
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool output_open = true;
  int status = 0;
  bool timed_out = false;
  for (;;) {
    int timeout = pidfd >= 0 ? -1 : 20;  // without a pidfd, look now and then
    if (limit_s > 0) {
      long long left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        forget_child(pid);
        timed_out = true;
        break;
      }
      timeout = timeout < 0 ? static_cast<int>(left) : std::min<long long>(timeout, left);
    }
    struct pollfd fds[2] = {{fifo, POLLIN, 0}, {pidfd, POLLIN, 0}};
    ::poll(fds, pidfd >= 0 ? 2 : 1, timeout);
    // When the output is gone (its reader closed it), DOSBox is ended, as
    // a program writing to a closed pipe is.
    bool was_open = output_open;
    relay_available(fifo, output, &output_open);
    if (was_open && !output_open) ::kill(pid, SIGKILL);
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      forget_child(pid);
      break;
    }
  }
  relay_available(fifo, output, &output_open);
  if (pidfd >= 0) ::close(pidfd);
  *output_failed = !output_open;
  return timed_out ? -1 : status;
}

// SET lines that give the program the variables the session has set.
std::vector<std::string> dos_variable_lines(const DosRequest& request) {
  std::vector<std::string> lines;
  // The batch file takes one level of %% and DOSBox's SET another.
  for (const auto& [name, value] : request.variables)
    lines.push_back("set " + name + "=" + batch_percent(batch_percent(value)));
  return lines;
}

// Starts DOSBox on the prepared run and relays its output; the program's
// exit code, or 124 or 255 with *error set.
int run_session(const DosRequest& request, const RunDir& dir, const DosSettings& settings,
                std::string* error) {
  int fifo = ::open(dir.file("OUT").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fifo < 0) {
    *error = "cannot prepare a DOS session";
    return kExitNoCode;
  }
  Started started = start_dosbox(request, settings, dir);
  if (started.pid < 0) {
    ::close(fifo);
    *error = "cannot start DOSBox (" + request.dosbox + "): " + started.error;
    return kExitCannotRun;
  }
  bool output_failed = false;
  int status =
      relay_until_end(started.pid, fifo, request.output, settings.time_limit_s, &output_failed);
  ::close(fifo);
  // Its output went away: it ends as a program writing to a closed pipe.
  if (output_failed) return 128 + SIGPIPE;
  if (status < 0) {
    *error = "ran out of its time limit";
    return kExitTimedOut;
  }
  return program_result(dir, request.error, error);
}

}  // namespace

int run_dos_request(const DosRequest& request) {
  const std::string& word = request.word;
  if (request.dosbox.empty())
    return report(word, "a DOS program, requires DOSBox: apt-get install dosbox", kExitCannotRun);
  if (request.tail.find_first_of("<>|") != std::string::npos)
    return report(word, "DOSBox cannot pass <, > or | to a DOS program", kExitCannotRun);
  DosSettings settings = parse_dos_settings(request.settings);
  int code;
  if (run_warm(request, settings, &code)) return code;
  if (interrupted()) return kExitNoCode;
  RunDir dir;
  DosDrives drives;
  std::string program, line, error;
  if (!dir.make(request.run_base)) return report(word, "cannot prepare a DOS session", kExitNoCode);
  if (!prepare_drives(request, dir, &drives, &program, &error))
    return report(word, error, kExitCannotRun);
  if (!make_program_line(request, dir, program, &line, &error))
    return report(word, error, kExitCannotRun);
  std::vector<std::string> lines = dos_variable_lines(request);
  // Without a window nobody can press a key: a program that waits for one
  // is ended instead (see keywait.S).
  if (!request.window) {
    if (!write_whole_file(dir.file("KEYWAIT.COM"), kKeywaitCom, kKeywaitCom_size))
      return report(word, "cannot prepare a DOS session", kExitNoCode);
    lines.push_back("Y:\\KEYWAIT.COM");
  }
  lines.push_back(batch_percent(line));
  if (::mkfifo(dir.file("OUT").c_str(), 0600) != 0 ||
      !write_whole_file(dir.file("RUN.BAT"), run_batch_text(lines)) ||
      !write_whole_file(dir.file("dosbox.conf"), dosbox_config(settings, drives)))
    return report(word, "cannot prepare a DOS session", kExitNoCode);
  code = run_session(request, dir, settings, &error);
  // Ended by an interrupt: the processor ends by it too, and says nothing.
  if (!error.empty() && !interrupted()) report(word, error, code);
  return code;
}
