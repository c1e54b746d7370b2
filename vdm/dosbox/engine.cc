// Running a DOS program in DOSBox, so that its output and exit code come
// back as a host program's do.
//
// Each run gets a directory of its own, mounted as Y:, holding DOSBox's
// configuration, Y:\RUN.BAT, the program's input (Y:\IN), a FIFO for its
// output (Y:\OUT) and, once it has ended, its exit code (Y:\RC). DOSBox
// sees the session's drives as zarvel-vdm does: C: its starting directory,
// and those DOS_DRIVE_x adds. DOSBox
// opens a redirection target several times before it writes, so the FIFO
// is held open here for reading and writing from the start: a reader that
// opened it plainly could see a false end of data in between.
#include "vdm/dosbox/engine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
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
#include "vdm/interrupt.h"
#include "vdm/output.h"
#include "vdm/program.h"
#include "vdm/text.h"

extern char** environ;
extern const unsigned char kMergeCom[];
extern const size_t kMergeCom_size;
extern const unsigned char kKeywaitCom[];
extern const size_t kKeywaitCom_size;

namespace {

constexpr size_t kMaxTail = 126;  // what a DOS command tail holds

// The run's directory and everything in it, removed at the end.
class RunDir {
 public:
  bool make(const std::string& base) {
    std::string pattern = base + "/zarvel-dos-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    path_ = pattern;
    return true;
  }
  ~RunDir() {
    // DOSBox may leave files of its own under HOME, which is this directory.
    if (!path_.empty()) remove_tree(path_);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool write_whole_file(const std::string& path, const void* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write_all(fd, static_cast<const char*>(data), size);
  return ::close(fd) == 0 && ok;
}

bool write_whole_file(const std::string& path, const std::string& text) {
  return write_whole_file(path, text.data(), text.size());
}

// A DOS program's input is saved whole before it starts (DOSBox reads a
// file, not a stream), up to this much: endless input (yes | ...) must
// neither keep the program from starting nor fill the disk.
constexpr size_t kMaxInput = 16 << 20;

// Copies what descriptor `from` holds into `path`, up to kMaxInput; *cut
// when there was more.
bool save_input(int from, const std::string& path, bool* cut) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  char buf[65536];
  size_t total = 0;
  bool ok = true;
  *cut = false;
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t take = std::min(static_cast<size_t>(n), kMaxInput - total);
    if (!write_all(fd, buf, take)) ok = false;
    total += take;
    if (take < static_cast<size_t>(n) || total == kMaxInput) {
      char probe;
      *cut = take < static_cast<size_t>(n) || ::read(from, &probe, 1) > 0;
      break;
    }
  }
  return ::close(fd) == 0 && ok;
}

// Where the program is as DOS sees it, mounting or linking it as needed:
// in the current directory by its name; elsewhere on drive X:.
bool place_program(const std::string& path, const std::string& cwd, const RunDir& dir,
                   DosDrives* drives, std::string* dos_path) {
  std::string name = path.substr(path.rfind('/') + 1);
  std::string program_dir = real_path(directory_of(path));
  if (is_dos_name(name) && !program_dir.empty()) {
    if (program_dir == cwd) {
      *dos_path = to_upper(name);
      return true;
    }
    drives->mounts[kProgramDrive] = program_dir;
    *dos_path = std::string(1, kProgramDrive) + ":\\" + to_upper(name);
    return true;
  }
  // A long host name: DOS sees the program under a short one of ours.
  std::string ext = to_upper(name.substr(name.size() - 3));
  std::string link = "PROGRAM." + ext;
  std::string target = real_path(path);
  if (target.empty() || ::symlink(target.c_str(), dir.file(link).c_str()) != 0) return false;
  *dos_path = std::string(1, kRunDrive) + ":\\" + link;
  return true;
}

// Where DOSBox starts: the current directory on its drive, when every part
// of the way there has a DOS name DOSBox can CD to; else that directory
// itself becomes C:.
void place_start(const DosRequest& request, const std::string& cwd, DosDrives* drives) {
  for (const auto& [letter, root] : request.drives) {
    bool under = root == "/" ? true
                             : cwd.compare(0, root.size(), root) == 0 &&
                                   (cwd.size() == root.size() || cwd[root.size()] == '/');
    if (!under) continue;
    std::string rest = root == "/" ? cwd.substr(1) : cwd.substr(root.size());
    std::string dos_dir = "\\";
    bool nameable = true;
    size_t start = 0;
    while (start < rest.size()) {
      if (rest[start] == '/') {
        ++start;
        continue;
      }
      size_t end = rest.find('/', start);
      std::string part =
          rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!is_dos_name(part)) nameable = false;
      dos_dir += (dos_dir.size() > 1 ? "\\" : "") + to_upper(part);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (!nameable) break;
    drives->start_drive = letter;
    drives->start_dir = dos_dir;
    return;
  }
  drives->mounts['C'] = cwd;
  drives->start_drive = 'C';
  drives->start_dir = "\\";
}

// A DOS batch line: '%' doubled so that it reaches the program.
std::string batch_quoted(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

struct Started {
  pid_t pid = -1;
  std::string error;
};

Started start_dosbox(const DosRequest& request, const RunDir& dir) {
  const std::string& dosbox = request.dosbox;
  bool window = request.window;
  Started started;
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int log_fd =
      ::open(dir.file("dosbox.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (null_fd < 0 || log_fd < 0) {
    started.error = std::strerror(errno);
  } else {
    // DOSBox reads and writes its own files under HOME: here, never the
    // user's ~/.dosbox.
    std::vector<std::string> env;
    std::string preload = request.preload;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "LD_PRELOAD=", 11) == 0 && !preload.empty()) {
        preload += std::string(":") + (*e + 11);
        continue;
      }
      if (std::strncmp(*e, "HOME=", 5) != 0) env.emplace_back(*e);
    }
    env.push_back("HOME=" + dir.path());
    // Without the splash a start takes a tenth of the time; see preload.cc.
    if (!preload.empty()) env.push_back("LD_PRELOAD=" + preload);
    if (!window) {
      env.push_back("SDL_VIDEODRIVER=dummy");
      env.push_back("SDL_AUDIODRIVER=dummy");
    }
    started.pid = start_program(dosbox, {dosbox, "-conf", dir.file("dosbox.conf")}, &env,
                                {{null_fd, 0}, {log_fd, 1}, {log_fd, 2}}, &started.error);
  }
  if (null_fd >= 0) ::close(null_fd);
  if (log_fd >= 0) ::close(log_fd);
  return started;
}

// Copies what the FIFO holds to the output, without waiting. When the
// output is gone (its reader closed it), DOSBox is ended, as a program
// writing to a closed pipe is.
struct Relay {
  pid_t dosbox;  // 0 once it has been waited for
  int fifo;
  int output;
  bool output_open = true;
};

void relay_available(Relay* r) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(r->fifo, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (r->output_open && !write_fd(r->output, std::string(buf, static_cast<size_t>(n)))) {
      r->output_open = false;
      if (r->dosbox > 0) ::kill(r->dosbox, SIGKILL);
    }
  }
}

void reap(Relay* r, int* status) {
  ::waitpid(r->dosbox, status, 0);
  forget_child(r->dosbox);
  r->dosbox = 0;
}

// Relays output until DOSBox ends or the time limit runs out. Returns
// DOSBox's wait status, or -1 when the limit ended it.
// Relays output until DOSBox ends or the time limit runs out. Returns
// DOSBox's wait status, or -1 when the limit ended it; *output_failed
// when the output went away and DOSBox was ended for it.
int relay_until_end(pid_t pid, int fifo, int output, double limit_s, bool* output_failed) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long long>(limit_s * 1000));
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  Relay r{pid, fifo, output};
  int status = 0;
  bool timed_out = false;
  for (;;) {
    int timeout = pidfd >= 0 ? -1 : 20;  // without a pidfd, look now and then
    if (limit_s > 0) {
      long long left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        ::kill(pid, SIGKILL);
        reap(&r, &status);
        timed_out = true;
        break;
      }
      timeout = timeout < 0 ? static_cast<int>(left) : std::min<long long>(timeout, left);
    }
    struct pollfd fds[2] = {{fifo, POLLIN, 0}, {pidfd, POLLIN, 0}};
    ::poll(fds, pidfd >= 0 ? 2 : 1, timeout);
    relay_available(&r);
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      forget_child(pid);
      r.dosbox = 0;
      break;
    }
  }
  relay_available(&r);
  if (pidfd >= 0) ::close(pidfd);
  *output_failed = !r.output_open;
  return timed_out ? -1 : status;
}

// What the program wrote to its standard error, when that had a file of
// its own, goes to `to`.
void copy_error_file(const std::string& path, int to) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  copy_fd(fd, to);
  ::close(fd);
}

bool read_exit_code(const std::string& path, int* code) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[32] = {0};
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0 || buf[0] < '0' || buf[0] > '9') return false;
  *code = std::atoi(buf);
  return *code >= 0 && *code <= 255;
}

// The drives and where the program is on them; false when DOSBox cannot
// be given them.
bool prepare_drives(const DosRequest& request, const RunDir& dir, DosDrives* drives,
                    std::string* program, std::string* error) {
  std::string cwd = real_path(".");
  drives->mounts = request.drives;
  drives->mounts[kRunDrive] = dir.path();
  if (cwd.empty()) {
    *error = "cannot prepare a DOS session";
    return false;
  }
  place_start(request, cwd, drives);
  if (!place_program(request.program, cwd, dir, drives, program)) {
    *error = "cannot prepare a DOS session";
    return false;
  }
  for (const auto& [letter, mount] : drives->mounts) {
    if (mount.find('"') != std::string::npos) {
      *error = "DOSBox cannot mount a directory whose name holds '\"'";
      return false;
    }
  }
  return true;
}

// RUN.BAT's program line: the program with its tail, standard error made a
// copy of standard output first when the two go together, input and output
// redirected to the run's files.
bool make_program_line(const DosRequest& request, const RunDir& dir, const std::string& program,
                       std::string* line, std::string* error) {
  // The blanks zarvel puts after the command (and before its own
  // redirection) do not count against DOS's 126 characters.
  std::string tail = request.tail;
  if (tail.size() > kMaxTail) tail = tail.substr(0, tail.find_last_not_of(" \t") + 1);
  if (tail.size() > kMaxTail) {
    *error = "the command line has " + std::to_string(tail.size()) +
             " characters; DOS takes at most 126";
    return false;
  }
  // The program runs under MERGE.COM, which puts its standard error with
  // its output, or into Y:\ERR, which comes out on our standard error: a
  // DOS program's error lines are never left on DOSBox's unseen screen.
  // MERGE.COM gets the program and its tail from a file: its own tail
  // could not hold both.
  std::string what = (request.merge_error ? "M" : "E") + program + std::string(1, '\0') + tail;
  if (!write_whole_file(dir.file("MERGE.COM"), kMergeCom, kMergeCom_size) ||
      !write_whole_file(dir.file("MERGE.TXT"), what)) {
    *error = "cannot prepare a DOS session";
    return false;
  }
  *line = "Y:\\MERGE.COM";
  // A session without a keyboard gives the program its input from a file:
  // empty for an invisible session.
  if (request.input >= 0) {
    bool cut = false;
    save_input(request.input, dir.file("IN"), &cut);
    if (cut)
      err_line("zarvel-vdm: " + request.word + ": its input is cut at " +
               std::to_string(kMaxInput >> 20) + " MiB");
    *line += " < Y:\\IN";
  }
  *line += " > Y:\\OUT";
  return true;
}

// SET lines that give the program the variables the session has set.
std::vector<std::string> dos_variable_lines(const DosRequest& request) {
  std::vector<std::string> lines;
  // The batch file takes one level of %% and DOSBox's SET another.
  for (const auto& [name, value] : request.variables)
    lines.push_back("set " + name + "=" + batch_quoted(batch_quoted(value)));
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
  Started started = start_dosbox(request, dir);
  if (started.pid < 0) {
    ::close(fifo);
    *error = "cannot start DOSBox (" + request.dosbox + "): " + started.error;
    return kExitCannotRun;
  }
  bool output_failed = false;
  int status =
      relay_until_end(started.pid, fifo, request.output, settings.time_limit_s, &output_failed);
  ::close(fifo);
  copy_error_file(dir.file("ERR"), request.error);
  // Its output went away: it ends as a program writing to a closed pipe.
  if (output_failed) return 128 + SIGPIPE;
  if (status < 0) {
    *error = "ran out of its time limit";
    return kExitTimedOut;
  }
  if (::access(dir.file("KEYWAIT").c_str(), F_OK) == 0) {
    *error = "the program waits for keyboard input, which this session has none of";
    return kExitNoCode;
  }
  int code;
  if (!read_exit_code(dir.file("RC"), &code)) {
    *error = "DOSBox ended before the program gave an exit code";
    return kExitNoCode;
  }
  return code;
}

int report(const std::string& word, const std::string& error, int code) {
  err_line("zarvel-vdm: " + word + ": " + error);
  return code;
}

}  // namespace

int run_dos_request(const DosRequest& request) {
  const std::string& word = request.word;
  if (request.dosbox.empty())
    return report(word, "a DOS program, requires DOSBox: apt-get install dosbox", kExitCannotRun);
  if (request.tail.find_first_of("<>|") != std::string::npos)
    return report(word, "DOSBox cannot pass <, > or | to a DOS program", kExitCannotRun);
  RunDir dir;
  DosDrives drives;
  std::string program, line, error;
  if (!dir.make(request.run_base)) return report(word, "cannot prepare a DOS session", kExitNoCode);
  if (!prepare_drives(request, dir, &drives, &program, &error))
    return report(word, error, kExitCannotRun);
  if (!make_program_line(request, dir, program, &line, &error))
    return report(word, error, kExitCannotRun);
  DosSettings settings = parse_dos_settings(request.settings);
  std::vector<std::string> lines = dos_variable_lines(request);
  // Without a window nobody can press a key: a program that waits for one
  // is ended instead (see keywait.S).
  if (!request.window) {
    if (!write_whole_file(dir.file("KEYWAIT.COM"), kKeywaitCom, kKeywaitCom_size))
      return report(word, "cannot prepare a DOS session", kExitNoCode);
    lines.push_back("Y:\\KEYWAIT.COM");
  }
  lines.push_back(batch_quoted(line));
  if (::mkfifo(dir.file("OUT").c_str(), 0600) != 0 ||
      !write_whole_file(dir.file("RUN.BAT"), run_batch_text(lines)) ||
      !write_whole_file(dir.file("dosbox.conf"), dosbox_config(settings, drives)))
    return report(word, "cannot prepare a DOS session", kExitNoCode);
  int code = run_session(request, dir, settings, &error);
  // Ended by an interrupt: the processor ends by it too, and says nothing.
  if (!error.empty() && !interrupted()) report(word, error, code);
  return code;
}
