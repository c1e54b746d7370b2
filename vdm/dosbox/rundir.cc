// The files of a DOS program's run, for a DOSBox of its own or a warm
// engine alike.
#include "vdm/dosbox/rundir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "vdm/output.h"
#include "vdm/program.h"
#include "vdm/text.h"

extern char** environ;

extern const unsigned char kMergeCom[];
extern const size_t kMergeCom_size;

namespace {

constexpr size_t kMaxTail = 126;  // what a DOS command tail holds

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

// What the program wrote to its standard error, when that had a file of
// its own, goes to `to`.
void copy_error_file(const std::string& path, int to) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  copy_fd(fd, to);
  ::close(fd);
}

bool read_exit_code(const std::string& path, int* code) {
  std::string text = read_small_file(path);
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  *code = std::atoi(text.c_str());
  return *code <= 255;
}

}  // namespace

bool RunDir::make(const std::string& base) {
  std::string pattern = base + "/zarvel-dos-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  path_ = pattern;
  owned_ = true;
  return true;
}

RunDir::~RunDir() {
  // DOSBox may leave files of its own under HOME, which is this directory.
  if (owned_) remove_tree(path_);
}

bool write_whole_file(const std::string& path, const void* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write_all(fd, static_cast<const char*>(data), size);
  return ::close(fd) == 0 && ok;
}

std::string read_small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

bool write_whole_file(const std::string& path, const std::string& text) {
  return write_whole_file(path, text.data(), text.size());
}

void relay_available(int fifo, int output, bool* output_open) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fifo, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (*output_open && !write_fd(output, std::string(buf, static_cast<size_t>(n))))
      *output_open = false;
  }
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

std::vector<std::string> dosbox_environment(const DosRequest& request, const DosSettings& settings,
                                            const std::string& home, const std::string& run_dir) {
  std::vector<std::string> env;
  std::string preload = request.preload;
  // DOSBox's start is mostly page faults on its 48 MB of tables and DOS
  // memory: transparent huge pages for what it allocates take about 15 ms
  // off a cold start (medians of 40 runs, interleaved: 81 ms to 67).
  std::string tunables = "glibc.malloc.hugetlb=1";
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "LD_PRELOAD=", 11) == 0 && !preload.empty()) {
      preload += std::string(":") + (*e + 11);
      continue;
    }
    if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) == 0) {
      tunables += std::string(":") + (*e + 15);  // the user's say last
      continue;
    }
    if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "ZARVEL_DOSBOX_", 14) != 0)
      env.emplace_back(*e);
  }
  env.push_back("HOME=" + home);
  env.push_back("GLIBC_TUNABLES=" + tunables);
  // Without the splash a start takes a tenth of the time; see preload.cc.
  if (!preload.empty()) env.push_back("LD_PRELOAD=" + preload);
  if (settings.lower_case) env.push_back("ZARVEL_DOSBOX_KEEP_CASE=" + run_dir);
  if (!request.window) {
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back("SDL_AUDIODRIVER=dummy");
  }
  return env;
}

int program_result(const RunDir& dir, int error_to, std::string* error) {
  copy_error_file(dir.file("ERR"), error_to);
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
