#include "vdm/dosbox/pool.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host.h"
#include "vdm/dosbox/rundir.h"
#include "vdm/interrupt.h"
#include "vdm/output.h"

extern char** environ;

extern const unsigned char kAgentCom[];
extern const size_t kAgentCom_size;
extern const unsigned char kKeywaitCom[];
extern const size_t kKeywaitCom_size;

namespace {

// How long a new engine may take to reach its agent (many starting at
// once on a small machine take seconds), and an idle one to be back at it
// after its last run.
constexpr int kStartMs = 20000;
constexpr int kSettleMs = 200;

// How a keeper is handed DOSBox's LD_PRELOAD.
const std::string kPreloadVar = "ZARVEL_ENGINE_PRELOAD";

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool pidfd_kill(int pidfd, int sig) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
}

bool owned_private_dir(const std::string& path, bool private_only) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  return (st.st_mode & (private_only ? 077 : 022)) == 0;
}

// Where the user's engines live: "engines" in the pipe directory, which a
// session is handed as its run directory's parent. None in a pipe
// directory of the moment (another user took /tmp/zarvel-UID): it goes
// when its zarvel ends.
std::string engines_home() {
  std::string base = pipe_dir_path();
  std::string name = base.substr(base.rfind('/') + 1);
  if (name.compare(0, 4, "run-") == 0) base = directory_of(base);
  std::string base_name = base.substr(base.rfind('/') + 1);
  if (base_name.compare(0, 7, "zarvel-") == 0 && base_name.find('.') != std::string::npos)
    return "";
  ::mkdir(base.c_str(), 0700);
  std::string resolved = real_path(base);
  if (resolved.empty() || !owned_private_dir(resolved, false) ||
      !path_unsafe_reason(resolved).empty())
    return "";
  std::string home = resolved + "/engines";
  if (::mkdir(home.c_str(), 0700) != 0 && errno != EEXIST) return "";
  return owned_private_dir(home, true) ? home : "";
}

// Written whole or not at all: a reader never sees half of it.
bool write_file_atomically(const std::string& path, const std::string& text) {
  std::string temp = path + ".new";
  return write_whole_file(temp, text) && ::rename(temp.c_str(), path.c_str()) == 0;
}

std::vector<std::string> engine_dirs(const std::string& home) {
  std::vector<std::string> dirs;
  DIR* d = ::opendir(home.c_str());
  if (d == nullptr) return dirs;
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') dirs.push_back(home + "/" + e->d_name);
  }
  ::closedir(d);
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

// A pidfd for the process whose id the file `pid_file` holds, checked to
// be the engine's: its command line names `marker`. Opened before the
// check, so that a process id used again cannot be signalled by mistake.
int pidfd_of(const std::string& pid_file, const std::string& marker) {
  pid_t pid = std::atoi(read_small_file(pid_file).c_str());
  if (pid <= 0) return -1;
  int fd = pidfd_open(pid);
  if (fd < 0) return -1;
  std::string cmdline = read_small_file("/proc/" + std::to_string(pid) + "/cmdline");
  if (cmdline.find(marker) == std::string::npos) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The engine's DOSBox: its command line names the engine's configuration.
int engine_pidfd(const std::string& control) {
  return pidfd_of(control + "/pid", control + "/dosbox.conf");
}

// The engine's keeper: its command line names the engine.
int keeper_pidfd(const std::string& control) {
  return pidfd_of(control + "/keeper", directory_of(control));
}

bool keeper_alive(const std::string& control) {
  int fd = keeper_pidfd(control);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

bool has_ended(int pidfd) {
  struct pollfd p = {pidfd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// An engine being ended is marked first, by the one holding its lock: its
// DOSBox may not have ended yet (or, told to its keeper, not even begun),
// and no later run may take it in between. Only a lock holder may mark: the
// keeper removes the directory holding the lock, and a mark made then
// would keep the directory from going.
void mark_retired(const std::string& control) {
  int fd = ::open((control + "/retired").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

bool is_retired(const std::string& control) {
  return ::access((control + "/retired").c_str(), F_OK) == 0;
}

// Ends the engine's DOSBox; the caller holding the lock has marked it.
void kill_engine(const std::string& control) {
  int fd = engine_pidfd(control);
  if (fd < 0) return;
  pidfd_kill(fd, SIGKILL);
  ::close(fd);
}

// Takes the engine's lock without waiting; the descriptor, or -1.
int try_lock(const std::string& control) {
  int fd = ::open((control + "/lock").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Waits up to `ms` for the agent to wait on its request FIFO; the write
// end, or -1 when DOSBox ended or the time ran out.
int wait_for_agent(Engine* engine, int ms) {
  std::string fifo = engine->control + "/REQ";
  for (int waited = 0;; ++waited) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      // Writes wait from here on: the request goes in whole.
      ::fcntl(fd, F_SETFL, 0);
      return fd;
    }
    // An interrupt ends the wait: the run is not to start.
    if (errno != ENXIO || waited >= ms || interrupted()) return -1;
    if (engine->pidfd < 0) {
      // The keeper writes 0 when DOSBox cannot be started; it may be gone.
      if (read_small_file(engine->control + "/pid") == "0") return -1;
      if (waited % 50 == 49 && !keeper_alive(engine->control)) return -1;
      engine->pidfd = engine_pidfd(engine->control);
    }
    if (engine->pidfd >= 0) {
      struct pollfd p = {engine->pidfd, POLLIN, 0};
      if (::poll(&p, 1, 1) > 0) return -1;
    } else {
      ::usleep(1000);
    }
  }
}

// What an engine is chosen by: everything its DOSBox was started with.
std::string engine_key(const DosRequest& request, const DosSettings& settings) {
  std::string what = std::string(reinterpret_cast<const char*>(kAgentCom), kAgentCom_size) +
                     request.dosbox + '\n' + request.preload + '\n' + dosbox_sections(settings) +
                     (settings.lower_case ? "lower" : "upper");
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : what) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

// Makes a new engine's directory and takes its lock; the keeper then
// starts its DOSBox.
bool make_engine(const std::string& home, const std::string& key, const DosSettings& settings,
                 Engine* engine) {
  std::string pattern = home + "/" + key + "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  engine->dir = pattern;
  engine->control = pattern + "/ENGINE";
  const std::string& c = engine->control;
  if (::mkdir(c.c_str(), 0700) != 0) return false;
  engine->lock = ::open((c + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (engine->lock < 0 || ::flock(engine->lock, LOCK_EX) != 0) return false;
  return write_whole_file(c + "/used", "") &&
         write_whole_file(c + "/AGENT.COM", kAgentCom, kAgentCom_size) &&
         write_whole_file(c + "/KEYWAIT.COM", kKeywaitCom, kKeywaitCom_size) &&
         write_whole_file(c + "/dosbox.conf", engine_config(settings, engine->dir)) &&
         ::mkfifo((c + "/REQ").c_str(), 0600) == 0 && ::mkfifo((c + "/END").c_str(), 0600) == 0;
}

// Starts the keeper, which starts DOSBox, and waits for the agent.
bool start_engine(const DosRequest& request, const DosSettings& settings, Engine* engine) {
  // The keeper passes the preloaded object on to DOSBox alone: it is no
  // part of zarvel-vdm (a sanitized build refuses it).
  std::vector<std::string> env;
  for (std::string& e : dosbox_environment(request, settings, engine->control, engine->dir))
    env.push_back(e.compare(0, 11, "LD_PRELOAD=") == 0 ? kPreloadVar + e.substr(10) : e);
  char idle[32];
  std::snprintf(idle, sizeof idle, "%g", settings.engine_idle_s);
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return false;
  Spawn spawn;
  spawn.path = "/proc/self/exe";
  spawn.args = {"zarvel-vdm", "--engine-keeper", engine->dir, idle, request.dosbox};
  spawn.env = &env;
  spawn.handles = {{null_fd, 0}, {null_fd, 1}, {null_fd, 2}};
  spawn.new_session = true;  // not ended with the session that started it
  pid_t pid;
  int err = spawn_program(spawn, &pid);
  ::close(null_fd);
  if (err != 0) return false;
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  engine->request = wait_for_agent(engine, kStartMs);
  return engine->request >= 0 && engine->pidfd >= 0;
}

// An idle engine of this kind, locked (`lock`), with its agent waiting.
bool take_idle(const std::string& dir, int lock, Engine* engine) {
  std::string control = dir + "/ENGINE";
  engine->dir = dir;
  engine->control = control;
  engine->lock = lock;
  engine->pidfd = engine_pidfd(control);
  if (engine->pidfd >= 0 && !has_ended(engine->pidfd))
    engine->request = wait_for_agent(engine, kSettleMs);
  if (engine->request >= 0) return true;
  // Busy with a run whose client is gone, or ended: not to be used again.
  engine->retire();
  engine->give_up();
  return false;
}

int max_engines(const DosSettings& settings) {
  if (settings.max_engines > 0) return settings.max_engines;
  long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<int>(cores) : 1;
}

volatile sig_atomic_t keeper_stop = 0;
void on_keeper_signal(int) { keeper_stop = 1; }

double seconds_since_use(const std::string& control) {
  struct stat st;
  if (::stat((control + "/used").c_str(), &st) != 0) return 1e9;
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) +
         static_cast<double>(now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
}

// Waits until DOSBox ends, or is to end: stopped, or idle too long while
// nobody holds it. Returns the engine's lock when it was taken for that,
// so that no run can have the engine any more; else -1.
int keep_until_end(const std::string& control, double idle_s, int pidfd) {
  int wait_ms = 0;
  for (;;) {
    if (keeper_stop) return -1;
    struct pollfd p = {pidfd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) > 0 || keeper_stop) return -1;
    double left = idle_s - seconds_since_use(control);
    if (left > 0) {
      wait_ms = static_cast<int>(std::min(left, 60.0) * 1000) + 1;
      continue;
    }
    int lock = try_lock(control);
    // In use: its run marks it used at the end.
    wait_ms = 1000;
    if (lock < 0) continue;
    if (idle_s - seconds_since_use(control) <= 0) return lock;
    ::close(lock);
  }
}

}  // namespace

Engine::~Engine() {
  if (request >= 0) ::close(request);
  if (pidfd >= 0) ::close(pidfd);
  if (lock >= 0) {
    ::utimensat(AT_FDCWD, (control + "/used").c_str(), nullptr, 0);
    ::close(lock);
  }
}

void Engine::give_up() {
  if (request >= 0) ::close(request);
  if (pidfd >= 0) ::close(pidfd);
  if (lock >= 0) ::close(lock);
  request = pidfd = lock = -1;
  dir.clear();
  control.clear();
}

void Engine::retire() {
  if (control.empty()) return;
  mark_retired(control);
  if (pidfd >= 0)
    pidfd_kill(pidfd, SIGKILL);
  else
    kill_engine(control);
}

bool acquire_engine(const DosRequest& request, const DosSettings& settings, Engine* engine) {
  std::string home = engines_home();
  if (home.empty()) return false;
  std::string key = engine_key(request, settings);
  // One choice at a time, so that the count of engines holds.
  int home_lock = ::open((home + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (home_lock < 0 || ::flock(home_lock, LOCK_EX) != 0) {
    if (home_lock >= 0) ::close(home_lock);
    return false;
  }
  int count = 0;
  std::string spare;  // an idle engine of another kind
  for (const std::string& dir : engine_dirs(home)) {
    int lock = try_lock(dir + "/ENGINE");
    if (lock < 0) {  // in use, or just being made
      ++count;
      continue;
    }
    // Without its keeper (killed) an engine would never end: it goes now,
    // and so does what is left of one whose processes are all gone.
    if (!keeper_alive(dir + "/ENGINE")) {
      kill_engine(dir + "/ENGINE");
      remove_tree(dir);
      ::close(lock);
      continue;
    }
    if (is_retired(dir + "/ENGINE")) {  // going: its keeper removes it
      ::close(lock);
      continue;
    }
    ++count;
    std::string name = dir.substr(dir.rfind('/') + 1);
    if (name.compare(0, key.size(), key) == 0) {
      if (take_idle(dir, lock, engine)) {
        ::close(home_lock);
        return true;
      }
    } else {
      if (spare.empty()) spare = dir;
      ::close(lock);
    }
  }
  bool room = count < max_engines(settings);
  if (!room && !spare.empty()) {
    int lock = try_lock(spare + "/ENGINE");
    if (lock >= 0) {
      mark_retired(spare + "/ENGINE");
      kill_engine(spare + "/ENGINE");
      ::close(lock);
      room = true;
    }
  }
  bool made = room && make_engine(home, key, settings, engine);
  ::close(home_lock);
  if (made && start_engine(request, settings, engine)) return true;
  if (!engine->dir.empty()) {
    // Its keeper removes it once DOSBox has ended (told to end it, even
    // before DOSBox is there); without a keeper, we do.
    engine->retire();
    int keeper = keeper_pidfd(engine->control);
    if (keeper >= 0) {
      pidfd_kill(keeper, SIGTERM);
      ::close(keeper);
    } else {
      remove_tree(engine->dir);
    }
  }
  engine->give_up();
  return false;
}

int engine_keeper_main(int argc, char** argv) {
  if (argc != 5) return 2;
  std::string dir = argv[2], control = dir + "/ENGINE";
  double idle_s = std::atof(argv[3]);
  // Not a child of the run that started it, which must not wait for it;
  // that run finds the keeper by the file written here.
  pid_t child = ::fork();
  if (child != 0) {
    if (child > 0) write_file_atomically(control + "/keeper", std::to_string(child));
    ::_exit(child < 0 ? 1 : 0);
  }
  // Nothing of that run's stays open here: a pipe's reader would wait.
  // Nor its current directory, which an idle engine would keep busy.
  ::syscall(SYS_close_range, 3u, ~0u, 0u);
  if (::chdir(control.c_str()) != 0) ::_exit(1);
  struct sigaction sa = {};
  sa.sa_handler = on_keeper_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::sigaction(sig, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int log_fd =
      ::open((control + "/dosbox.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string var = *e;
    if (var.compare(0, kPreloadVar.size() + 1, kPreloadVar + "=") == 0)
      var = "LD_PRELOAD" + var.substr(kPreloadVar.size());
    env.push_back(var);
  }
  Spawn spawn;
  spawn.path = argv[4];
  spawn.args = {argv[4], "-conf", control + "/dosbox.conf"};
  spawn.env = &env;
  spawn.handles = {{null_fd, 0}, {log_fd, 1}, {log_fd, 2}};
  pid_t dosbox = -1;
  int pidfd = -1;
  if (null_fd >= 0 && log_fd >= 0 && spawn_program(spawn, &dosbox) == 0) {
    pidfd = pidfd_open(dosbox);
    write_file_atomically(control + "/pid", std::to_string(dosbox));
  }
  if (null_fd >= 0) ::close(null_fd);
  if (log_fd >= 0) ::close(log_fd);
  if (dosbox > 0 && pidfd < 0) ::kill(dosbox, SIGKILL);  // a kernel without pidfds
  if (pidfd < 0) write_file_atomically(control + "/pid", "0");
  int lock = -1;
  if (pidfd >= 0) {
    lock = keep_until_end(control, idle_s, pidfd);
    pidfd_kill(pidfd, SIGKILL);
  }
  if (dosbox > 0) {
    while (::waitpid(dosbox, nullptr, 0) < 0 && errno == EINTR) {
    }
    write_file_atomically(control + "/pid", "0");  // a run waiting for it gives up
  }
  // A run that still holds the engine finishes with it first.
  if (lock < 0) lock = ::open((control + "/lock").c_str(), O_RDWR | O_CLOEXEC);
  while (lock >= 0 && ::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  remove_tree(dir);
  return 0;
}

int list_engines() {
  std::string home = engines_home();
  if (home.empty()) return 0;
  for (const std::string& dir : engine_dirs(home)) {
    std::string control = dir + "/ENGINE";
    int lock = try_lock(control);
    std::string state = lock >= 0 ? "idle" : "busy";
    if (lock >= 0) ::close(lock);
    char line[1024];
    std::snprintf(line, sizeof line, "%-8s %-4s %6.0fs %s",
                  read_small_file(control + "/pid").c_str(), state.c_str(),
                  seconds_since_use(control), dir.c_str());
    out_line(line);
  }
  return 0;
}

int stop_engines() {
  std::string home = engines_home();
  if (home.empty()) return 0;
  for (const std::string& dir : engine_dirs(home)) {
    std::string control = dir + "/ENGINE";
    // One in use is ended under its run, which then lets it go.
    int lock = try_lock(control);
    if (lock >= 0) mark_retired(control);
    kill_engine(control);
    // Its keeper removes it once its DOSBox has ended; without one, we do.
    int keeper = keeper_pidfd(control);
    if (keeper >= 0) {
      pidfd_kill(keeper, SIGTERM);
      ::close(keeper);
    } else if (lock >= 0) {
      remove_tree(dir);
    }
    if (lock >= 0) ::close(lock);
  }
  for (int waited = 0; waited < 10000 && !engine_dirs(home).empty(); waited += 10) ::usleep(10000);
  ::unlink((home + "/.lock").c_str());
  ::rmdir(home.c_str());
  return engine_dirs(home).empty() ? 0 : 1;
}
