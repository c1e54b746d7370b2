// zarvel-vdm --engines and --stop-engines: the user's engines, wherever
// the user's runs put them.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/host.h"
#include "vdm/base/output.h"
#include "vdm/base/text.h"
#include "vdm/dosbox/files.h"
#include "vdm/dosbox/pool.h"

int list_engines() {
  std::string home = engines_home(lookup_env("ZARVEL_PIPE_DIR"), users_cache());
  if (home.empty()) return 0;
  for (const std::string& dir : engine_dirs(home)) {
    char line[1024];
    std::snprintf(line, sizeof line, "%-8s %6.0fs %s", read_small_file(dir + "/pid").c_str(),
                  seconds_since_use(dir), dir.c_str());
    out_line(line);
  }
  return 0;
}

namespace {

// What the engines measured goes with them: the kept speed, and any part
// of one a process was writing as it was killed.
void forget_speed(const std::string& home) {
  DIR* d = ::opendir(home.c_str());
  if (d == nullptr) return;
  while (struct dirent* e = ::readdir(d))
    if (std::string(e->d_name).compare(0, 7, ".cycles") == 0) ::unlinkat(dirfd(d), e->d_name, 0);
  ::closedir(d);
}

}  // namespace

int stop_engines() {
  std::string home = engines_home(lookup_env("ZARVEL_PIPE_DIR"), users_cache());
  if (home.empty()) return 0;
  // Runs under way are processes of their own: they end as they would. One
  // that starts meanwhile may make an engine of its own, which is its run's
  // and not one of those asked to end.
  std::vector<std::string> stopped = engine_dirs(home);
  for (const std::string& dir : stopped) {
    stop_engine(dir);
    pidfd_kill(engine_keeper(dir), SIGTERM);
  }
  auto left = [&](std::vector<std::string> dirs) {
    std::vector<std::string> still;
    for (const std::string& dir : dirs)
      if (std::find(stopped.begin(), stopped.end(), dir) != stopped.end()) still.push_back(dir);
    return still;
  };
  for (int waited = 0; waited < 10000 && !left(engine_dirs(home)).empty(); waited += 10)
    ::usleep(10000);
  Fd lock = lock_home(home);
  std::vector<std::string> dirs = engine_dirs(home, lock.ok());
  if (dirs.empty()) {
    ::unlink((home + "/.lock").c_str());
    forget_speed(home);
    ::rmdir(home.c_str());
  }
  std::vector<std::string> still = left(dirs);
  for (const std::string& dir : still)
    err_line("zarvel-vdm: the engine " + dir + " did not end within 10 seconds");
  return still.empty() ? 0 : 1;
}
