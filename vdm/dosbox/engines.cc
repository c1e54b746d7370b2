// zarvel-vdm --engines and --stop-engines: the user's engines, wherever
// the user's runs put them.
#include <signal.h>
#include <unistd.h>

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

int stop_engines() {
  std::string home = engines_home(lookup_env("ZARVEL_PIPE_DIR"), users_cache());
  if (home.empty()) return 0;
  // Runs under way are processes of their own: they end as they would.
  for (const std::string& dir : engine_dirs(home)) {
    stop_engine(dir);
    pidfd_kill(engine_keeper(dir), SIGTERM);
  }
  for (int waited = 0; waited < 10000 && !engine_dirs(home).empty(); waited += 10) ::usleep(10000);
  Fd lock = lock_home(home);
  std::vector<std::string> left = engine_dirs(home, lock.ok());
  if (left.empty()) {
    ::unlink((home + "/.lock").c_str());
    ::rmdir(home.c_str());
    return 0;
  }
  for (const std::string& dir : left)
    err_line("zarvel-vdm: the engine " + dir + " did not end within 10 seconds");
  return 1;
}
