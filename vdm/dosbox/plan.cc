#include "vdm/dosbox/plan.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vdm/base/output.h"
#include "vdm/base/text.h"
#include "vdm/dosbox/files.h"
#include "vdm/dosbox/wire.h"
#include "vdm/run/exitcodes.h"

extern const unsigned char kMergeExe[];
extern const size_t kMergeExe_size;

namespace {

constexpr size_t kMaxTail = 126;          // what a DOS command tail holds
constexpr size_t kMaxEnvironment = 2046;  // the agent's room for it (agent.S)
constexpr size_t kMaxDosDir = 79;         // "\\SRC\\CMD": the longest DOSBox can CD to

bool link_drive(const RunDir& dir, char letter, const std::string& host) {
  return ::symlink(host.c_str(), (dir.path() + "/" + std::string(1, letter)).c_str()) == 0;
}

// Where the program is as DOS sees it, in the current directory by its
// name, elsewhere on drive X:, or under a short name of ours on Y: when
// its own is no DOS name.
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
  std::string link = "PROGRAM." + to_upper(name.substr(name.size() - 3));
  std::string target = real_path(path);
  if (target.empty() || ::symlink(target.c_str(), dir.y(link).c_str()) != 0) return false;
  *dos_path = std::string(1, kRunDrive) + ":\\" + link;
  return true;
}

// The DOS directory `rest` (a host path below a drive's root) is, when
// every part of it has a DOS name and the whole fits DOS's current
// directory, so that DOSBox can CD to it.
bool dos_directory(const std::string& rest, std::string* dos_dir) {
  *dos_dir = "\\";
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('/', start);
    std::string part =
        rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) {
      if (!is_dos_name(part)) return false;
      *dos_dir += (dos_dir->size() > 1 ? "\\" : "") + to_upper(part);
      if (dos_dir->size() > kMaxDosDir) return false;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

// Where DOSBox starts: the current directory on its drive; else that
// directory itself becomes C:.
void place_start(const DosRequest& request, const std::string& cwd, DosDrives* drives) {
  // The session's current drive first: C: and E: may be one directory.
  std::vector<std::pair<char, std::string>> order;
  auto current = request.drives.find(request.current_drive);
  if (current != request.drives.end()) order.emplace_back(*current);
  order.insert(order.end(), request.drives.begin(), request.drives.end());
  for (const auto& [letter, root] : order) {
    bool under = root == "/" || (cwd.compare(0, root.size(), root) == 0 &&
                                 (cwd.size() == root.size() || cwd[root.size()] == '/'));
    if (!under) continue;
    std::string dos_dir;
    if (!dos_directory(root == "/" ? cwd : cwd.substr(root.size()), &dos_dir)) break;
    drives->start_drive = letter;
    drives->start_dir = dos_dir;
    return;
  }
  drives->mounts['C'] = cwd;
  drives->start_drive = 'C';
  drives->start_dir = "\\";
}

// The drives, each a link in the run's directory, and where the program
// is on them.
bool prepare_drives(const DosRequest& request, const RunDir& dir, DosDrives* drives,
                    std::string* program) {
  std::string cwd = real_path(".");
  if (cwd.empty()) return false;
  for (const auto& [letter, root] : request.drives) {
    if (letter != kRunDrive && letter != kProgramDrive) drives->mounts[letter] = root;
  }
  place_start(request, cwd, drives);
  if (!place_program(request.program, cwd, dir, drives, program)) return false;
  for (const auto& [letter, host] : drives->mounts) {
    if (!link_drive(dir, letter, host)) return false;
  }
  return true;
}

// MERGE.EXE, which the agent runs, what it runs (Y:\MERGE.TXT) and the
// input (Y:\IN).
bool write_program_files(const DosRequest& request, const RunDir& dir, const std::string& program,
                         ScreenView view, std::string* error, int* code) {
  // The blanks zarvel puts after the command (and before its own
  // redirection) do not count against DOS's 126 characters.
  std::string tail = request.tail;
  if (tail.size() > kMaxTail) tail = tail.substr(0, tail.find_last_not_of(" \t") + 1);
  if (tail.size() > kMaxTail) {
    *error = "the command line has " + std::to_string(tail.size()) +
             " characters; DOS takes at most 126";
    *code = kExitCannotRun;
    return false;
  }
  // The program runs under MERGE.EXE, which puts its standard error with
  // its output, or into Y:\ERR, which comes out on our standard error: a
  // DOS program's error lines are never left on DOSBox's unseen screen.
  // MERGE.EXE gets the program and its tail from a file: its own tail
  // could not hold both.
  // In lower case when the output is a terminal: the program sees a
  // console there (merge.S).
  std::string mode = request.merge_error ? "M" : "E";
  if (request.output_is_terminal) mode[0] = static_cast<char>(mode[0] | 0x20);
  if (view != ScreenView::kNone) mode = (view == ScreenView::kFull ? "F" : "V") + mode;
  std::string what = mode + program + std::string(1, '\0') + tail;
  if (!write_whole_file(dir.y("MERGE.EXE"), kMergeExe, kMergeExe_size) ||
      !write_whole_file(dir.y("MERGE.TXT"), what))
    return false;
  // A session without a keyboard gives the program its input as Y:\IN:
  // an empty file here, which the run reads from our own input as the
  // program asks for it (wire.h), so it takes no more than it reads. The
  // agent makes it MERGE.EXE's input when it is there.
  return request.input < 0 || write_whole_file(dir.y("IN"), "");
}

// The environment block: what DOSBox's own shell starts with, then the
// program's variables, each name once, as SET would leave them; a
// variable without a value is none, as in DOS.
std::string environment_block(const DosRequest& request) {
  std::vector<std::pair<std::string, std::string>> vars = {{"PATH", "Z:\\"},
                                                           {"COMSPEC", "Z:\\COMMAND.COM"}};
  for (const auto& [name, value] : request.variables) {
    std::string key = to_upper(name);
    vars.erase(
        std::remove_if(vars.begin(), vars.end(), [&](const auto& v) { return v.first == key; }),
        vars.end());
    if (!value.empty()) vars.emplace_back(key, value);
  }
  // What does not fit in the agent's room is left out whole, never cut.
  std::string block;
  for (const auto& [name, value] : vars) {
    std::string entry = name + "=" + value + std::string(1, '\0');
    if (block.size() + entry.size() + 1 <= kMaxEnvironment) block += entry;
  }
  return block + std::string(1, '\0');
}

// The agent's request (agent.S): 'R', the BIOS tick count of the local
// time of day, the year, the month, the day and the size of the steps;
// the steps; then the environment block.
std::string agent_request(const DosRequest& request, const std::string& steps) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  ::localtime_r(&now.tv_sec, &local);
  double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                   static_cast<double>(now.tv_nsec) / 1e9;
  auto ticks = static_cast<std::uint32_t>(seconds * 1193180.0 / 65536.0);
  auto year = static_cast<std::uint16_t>(local.tm_year + 1900);
  std::string bytes = "R";
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((ticks >> (8 * i)) & 0xff);
  bytes += static_cast<char>(year & 0xff);
  bytes += static_cast<char>(year >> 8);
  bytes += static_cast<char>(local.tm_mon + 1);
  bytes += static_cast<char>(local.tm_mday);
  bytes += static_cast<char>(steps.size() & 0xff);
  bytes += static_cast<char>(steps.size() >> 8);
  return bytes + steps + environment_block(request);
}

}  // namespace

bool RunDir::make(const std::string& base) {
  std::string pattern = base + "/zarvel-dos-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  path_ = pattern;
  return ::mkdir((path_ + "/Y").c_str(), 0700) == 0;
}

RunDir::~RunDir() {
  if (!path_.empty()) remove_tree(path_);
}

bool plan_run(const DosRequest& request, ScreenPlan screen, ScreenView view, DosPlan* plan,
              std::string* error, int* code) {
  RunDir& dir = plan->dir;
  DosDrives drives;
  std::string program;
  *code = kExitNoCode;
  // Each failure names what could not be made, and why (a full pipe
  // directory, say).
  auto cannot = [&](const std::string& path) {
    *error = "cannot prepare a DOS session: " + path + ": " + std::strerror(errno);
    return false;
  };
  if (!dir.make(request.run_base)) return cannot(request.run_base);
  if (!prepare_drives(request, dir, &drives, &program)) {
    *code = kExitCannotRun;
    return cannot(dir.path());
  }
  error->clear();
  if (!write_program_files(request, dir, program, view, error, code))
    return error->empty() ? cannot(dir.y("")) : false;
  // RC and ERR are there from the start, so that the program cannot
  // remove the run's own (see wire.h).
  if (::mkfifo(dir.y("OUT").c_str(), 0600) != 0) return cannot(dir.y("OUT"));
  if (!write_whole_file(dir.y("RC"), "")) return cannot(dir.y("RC"));
  if (!write_whole_file(dir.y("ERR"), "")) return cannot(dir.y("ERR"));
  // The FIFO is held open for reading and writing from the start: a
  // reader that opened it plainly would see an end of data before the
  // agent has opened it.
  plan->out.reset(::open(dir.y("OUT").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!plan->out.ok()) return cannot(dir.y("OUT"));
  // MERGE.EXE captures the screen only when Y:\SCR is there.
  plan->screen_captured = screen != ScreenPlan::kNone;
  if (screen == ScreenPlan::kWithOutput && ::symlink("OUT", dir.y("SCR").c_str()) != 0)
    return cannot(dir.y("SCR"));
  if (screen == ScreenPlan::kOwn) {
    if (::mkfifo(dir.y("SCR").c_str(), 0600) != 0) return cannot(dir.y("SCR"));
    plan->screen.reset(::open(dir.y("SCR").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!plan->screen.ok()) return cannot(dir.y("SCR"));
  }
  if (view != ScreenView::kNone) {
    if (::mkfifo(dir.y("SCV").c_str(), 0600) != 0) return cannot(dir.y("SCV"));
    plan->view.reset(::open(dir.y("SCV").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!plan->view.ok()) return cannot(dir.y("SCV"));
  }
  // 25 drives, the seal and a start directory of kMaxDosDir fit the
  // agent's 575 bytes for the steps.
  plan->agent_request = agent_request(request, run_steps(drives));
  plan->input = request.input;
  plan->keyboard = request.input < 0 ? request.keyboard : -1;
  plan->window = request.window;
  error->clear();
  return true;
}

std::string request_message(const DosPlan& plan) {
  char tag = plan.keyboard >= 0 ? wire::kKeyboardRequestTag
             : plan.window      ? wire::kWindowRequestTag
                                : wire::kRequestTag;
  return std::string(1, tag) + plan.dir.path() + std::string(1, '\0') +
         plan.agent_request;
}
