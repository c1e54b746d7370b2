#include "vdm/dosbox/boot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host.h"
#include "vdm/dosbox/files.h"
#include "vdm/dosbox/wire.h"

extern char** environ;
extern const unsigned char kAgentExe[];
extern const size_t kAgentExe_size;
extern const unsigned char kKeywaitExe[];
extern const size_t kKeywaitExe_size;
extern const unsigned char kVersionExe[];
extern const size_t kVersionExe_size;

bool write_boot_dir(const std::string& dir, const DosSettings& settings) {
  // Without a window nobody can press a key: KEYWAIT.EXE ends a program
  // that waits for one.
  return ::mkdir((dir + "/Y").c_str(), 0700) == 0 &&
         write_whole_file(dir + "/Y/AGENT.EXE", kAgentExe, kAgentExe_size) &&
         write_whole_file(dir + "/Y/KEYWAIT.EXE", kKeywaitExe, kKeywaitExe_size) &&
         write_whole_file(dir + "/Y/VERSION.EXE", kVersionExe, kVersionExe_size) &&
         write_whole_file(dir + "/dosbox.conf", boot_config(settings));
}

std::string boot_identity(const DosSettings& settings) {
  auto bytes = [](const unsigned char* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
  };
  return bytes(kAgentExe, kAgentExe_size) + bytes(kKeywaitExe, kKeywaitExe_size) +
         bytes(kVersionExe, kVersionExe_size) + boot_config(settings);
}

std::vector<std::string> dosbox_environment(const DosRequest& request, const DosSettings& settings,
                                            const std::string& home,
                                            const std::vector<std::string>& extra) {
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
    if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "ZARVEL_", 7) != 0)
      env.emplace_back(*e);
  }
  env.push_back("HOME=" + home);
  env.push_back("GLIBC_TUNABLES=" + tunables);
  // Without the splash a start takes a tenth of the time; see inside/preload.cc.
  if (!preload.empty()) env.push_back("LD_PRELOAD=" + preload);
  // Y: (the run's own) keeps its names; see inside/preload.cc.
  if (settings.lower_case) env.push_back("ZARVEL_DOSBOX_KEEP_CASE=Y");
  env.push_back(std::string(wire::kTempSizeVar) + "=" + std::to_string(settings.temp_size_mb));
  if (!request.window) {
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back("SDL_AUDIODRIVER=dummy");
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

pid_t start_dosbox(const std::string& dosbox, const std::string& dir,
                   const std::vector<std::string>& env, int socket, std::string* error,
                   bool own_group) {
  Fd null_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  Fd log_fd(::open((dir + "/dosbox.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!null_fd.ok() || !log_fd.ok()) {
    *error = std::strerror(errno);
    return -1;
  }
  Spawn spawn;
  spawn.path = dosbox;
  spawn.args = {dosbox, "-conf", dir + "/dosbox.conf"};
  spawn.env = &env;
  spawn.cwd = dir;
  spawn.new_group = own_group;
  spawn.handles = {{null_fd.get(), 0}, {log_fd.get(), 1}, {log_fd.get(), 2}};
  // A descriptor given as itself keeps its close-on-exec flag: go through
  // another number.
  Fd moved(::fcntl(socket, F_DUPFD_CLOEXEC, 10));
  if (!moved.ok()) {
    *error = std::strerror(errno);
    return -1;
  }
  spawn.handles.emplace_back(moved.get(), wire::kSocketFd);
  pid_t pid = -1;
  int err = spawn_program(spawn, &pid);
  if (err != 0) {
    *error = std::strerror(err);
    return -1;
  }
  return pid;
}
