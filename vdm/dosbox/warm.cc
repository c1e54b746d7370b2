// One run in a warm engine. The engine's directory is drive Y:, as a cold
// run's is, and holds the same files (MERGE.COM, MERGE.TXT, IN, OUT, RC,
// ERR); the engine's own live below it in Y:\ENGINE. The run empties Y:
// but for that, writes Y:\ENGINE\RUN.BAT and ENV.BIN, sends the agent its
// request and relays the output until the agent answers on Y:\ENGINE\END.
// Whatever leaves the engine in doubt (the time limit, an interrupt, a
// reader gone, a changed vector or memory) ends it: the next run gets a
// fresh one.
#include "vdm/dosbox/warm.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"
#include "vdm/dosbox/pool.h"
#include "vdm/dosbox/rundir.h"
#include "vdm/interrupt.h"
#include "vdm/program.h"
#include "vdm/text.h"

namespace {

// Everything of the last run goes; Y:\ENGINE stays.
void empty_run_drive(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && name != "ENGINE") names.push_back(name);
  }
  ::closedir(d);
  for (const std::string& name : names) remove_tree(dir + "/" + name);
}

// The environment block: what DOSBox's own shell starts with, then the
// program's variables, each name once, as SET would leave them.
std::string environment_block(const DosRequest& request) {
  std::vector<std::pair<std::string, std::string>> vars = {{"PATH", "Z:\\"},
                                                           {"COMSPEC", "Z:\\COMMAND.COM"}};
  for (const auto& [name, value] : request.variables) {
    std::string key = to_upper(name);
    for (auto it = vars.begin(); it != vars.end(); ++it) {
      if (it->first == key) {
        vars.erase(it);
        break;
      }
    }
    vars.emplace_back(key, value);
  }
  std::string block;
  for (const auto& [name, value] : vars) block += name + "=" + value + std::string(1, '\0');
  return block;
}

// The agent's request: 'R', the BIOS tick count of the local time of day,
// the year, the month and the day.
std::string request_bytes() {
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
  return bytes;
}

std::string mounted_letters(const DosDrives& drives) {
  std::string letters;
  for (const auto& [letter, dir] : drives.mounts) letters += letter;
  return letters;
}

// The files of the run, and the FIFOs opened: false when they cannot be.
bool prepare_run(const DosRequest& request, Engine& engine, const RunDir& dir, int* out, int* end,
                 std::string* error, int* code) {
  DosDrives drives;
  std::string program, line;
  *code = kExitCannotRun;
  if (!prepare_drives(request, dir, &drives, &program, error) ||
      !make_program_line(request, dir, program, &line, error))
    return false;
  *code = kExitNoCode;
  *error = "cannot prepare a DOS session";
  std::string mounted = read_small_file(engine.control + "/MOUNTS");
  if (::mkfifo(dir.file("OUT").c_str(), 0600) != 0 ||
      !write_whole_file(engine.control + "/ENV.BIN", environment_block(request)) ||
      !write_whole_file(engine.control + "/RUN.BAT",
                        engine_batch_text(mounted, drives, {batch_percent(line)})) ||
      !write_whole_file(engine.control + "/MOUNTS", mounted_letters(drives)))
    return false;
  *out = ::open(dir.file("OUT").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  *end = ::open((engine.control + "/END").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (*out < 0 || *end < 0) return false;
  char stale[16];
  while (::read(*end, stale, sizeof stale) > 0) {
  }
  error->clear();
  return true;
}

enum class Ending { kAnswered, kDosboxEnded, kTimedOut, kInterrupted };

// Relays the output until the agent answers (*answer), DOSBox ends, the
// time limit runs out or a signal comes.
Ending relay_until_answer(const Engine& engine, int out, int end, int output, double limit_s,
                          bool* output_open, char* answer) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long long>(limit_s * 1000));
  for (;;) {
    int timeout = -1;
    if (limit_s > 0) {
      long long left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return Ending::kTimedOut;
      timeout = static_cast<int>(left);
    }
    struct pollfd fds[3] = {{out, POLLIN, 0}, {end, POLLIN, 0}, {engine.pidfd, POLLIN, 0}};
    int ready = ::poll(fds, 3, timeout);
    if (interrupted()) return Ending::kInterrupted;
    if (ready < 0 && errno != EINTR) return Ending::kDosboxEnded;
    relay_available(out, output, output_open);
    // Its reader gone: the program ends as one writing to a closed pipe.
    if (!*output_open) return Ending::kAnswered;
    if (fds[1].revents & POLLIN) {
      if (::read(end, answer, 1) == 1) {
        relay_available(out, output, output_open);
        return Ending::kAnswered;
      }
    }
    if (fds[2].revents & POLLIN) {
      relay_available(out, output, output_open);
      return Ending::kDosboxEnded;
    }
  }
}

int run_in_engine(const DosRequest& request, const DosSettings& settings, Engine& engine) {
  RunDir dir;
  dir.use(engine.dir);
  empty_run_drive(engine.dir);
  int out = -1, end = -1, code = 0;
  std::string error;
  if (!prepare_run(request, engine, dir, &out, &end, &error, &code)) {
    if (out >= 0) ::close(out);
    if (end >= 0) ::close(end);
    empty_run_drive(engine.dir);
    return report(request.word, error, code);
  }
  std::string bytes = request_bytes();
  bool sent = write_all(engine.request, bytes.data(), bytes.size());
  ::close(engine.request);
  engine.request = -1;
  bool output_open = true;
  char answer = 0;
  Ending ending = sent ? relay_until_answer(engine, out, end, request.output, settings.time_limit_s,
                                            &output_open, &answer)
                       : Ending::kDosboxEnded;
  ::close(out);
  ::close(end);
  // The program still runs, or may have left the engine changed.
  if (ending != Ending::kAnswered || !output_open || answer != 'K') engine.retire();
  if (!output_open) {
    code = 128 + SIGPIPE;
  } else if (ending == Ending::kInterrupted) {
    code = kExitNoCode;
  } else if (ending == Ending::kTimedOut) {
    error = "ran out of its time limit";
    code = kExitTimedOut;
  } else {
    code = program_result(dir, request.error, &error);
  }
  empty_run_drive(engine.dir);
  if (!error.empty() && !interrupted()) report(request.word, error, code);
  return code;
}

}  // namespace

bool run_warm(const DosRequest& request, const DosSettings& settings, int* code) {
  if (!settings.warm || request.window) return false;
  Engine engine;
  if (!acquire_engine(request, settings, &engine)) return false;
  *code = run_in_engine(request, settings, engine);
  return true;
}
