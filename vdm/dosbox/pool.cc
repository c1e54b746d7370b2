#include "vdm/dosbox/pool.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "vdm/dosbox/boot.h"
#include "vdm/dosbox/files.h"
#include "vdm/dosbox/wire.h"

namespace {

// Something in engines/ that is no engine, or an engine's directory that
// nothing serves or keeps, is removed once it is this old: younger, it may
// be one being made.
constexpr double kStaleS = 10;

bool owned_private_dir(const std::string& path, bool private_only) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  return (st.st_mode & (private_only ? 077 : 022)) == 0;
}

double age_s(const struct stat& st) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) +
         static_cast<double>(now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
}

// A pidfd for the process whose id the file `pid_file` holds, checked to
// be the one meant: its command line names `marker`. Opened before the
// check, so that a process id used again cannot be signalled by mistake.
Fd pidfd_of(const std::string& pid_file, const std::string& marker) {
  pid_t pid = std::atoi(read_small_file(pid_file).c_str());
  if (pid <= 0) return Fd();
  Fd fd = pidfd_open(pid);
  if (!fd.ok()) return fd;
  std::string cmdline = read_small_file("/proc/" + std::to_string(pid) + "/cmdline");
  if (cmdline.find(marker) == std::string::npos) fd.reset();
  return fd;
}

// A socket, and the address of the engine's in `dir`. The directory is
// reached through a descriptor (kept in *dir_fd while the address is
// used): its path may be longer than a socket's name can be.
Fd engine_socket(const std::string& dir, Fd* dir_fd, struct sockaddr_un* addr) {
  dir_fd->reset(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir_fd->ok()) return Fd();
  *addr = {};
  addr->sun_family = AF_UNIX;
  std::snprintf(addr->sun_path, sizeof addr->sun_path, "/proc/self/fd/%d/ctl", dir_fd->get());
  return Fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
}

// A socket connected to the engine's, or an invalid one.
Fd connect_to(const std::string& dir) {
  Fd dir_fd;
  struct sockaddr_un addr;
  Fd sock = engine_socket(dir, &dir_fd, &addr);
  if (!sock.ok() ||
      ::connect(sock.get(), reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0)
    return Fd();
  return sock;
}

Fd listen_at(const std::string& dir) {
  Fd dir_fd;
  struct sockaddr_un addr;
  Fd sock = engine_socket(dir, &dir_fd, &addr);
  if (!sock.ok() ||
      ::bind(sock.get(), reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(sock.get(), 128) != 0)
    return Fd();
  return sock;
}

// What an engine is chosen by: everything its DOSBox was booted with.
// A file as it is now: an engine booted from an older one is not taken.
std::string file_identity(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return path;
  return path + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_ino);
}

std::string engine_key(const DosRequest& request, const DosSettings& settings) {
  std::string what = boot_identity(settings) + file_identity(request.dosbox) + '\n' +
                     file_identity(request.preload) + '\n' +
                     (settings.lower_case ? "lower" : "upper");
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : what) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

int max_engines(const DosSettings& settings) {
  if (settings.max_engines > 0) return settings.max_engines;
  long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<int>(cores) : 1;
}

// The idle time this run asks for, which the engine keeps from its use
// on (the first run's would bind every later one): written whole, under
// the home's lock and before the run connects, so that the engine reads
// it when its standby takes the run.
void note_idle(const std::string& dir, const DosSettings& settings) {
  char idle[32];
  std::snprintf(idle, sizeof idle, "%.3f\n", settings.engine_idle_s);
  // Most runs ask what the last one did: a read, under the lock that every
  // run of a burst waits for, costs less than a write and a rename.
  std::string path = dir + "/" + wire::kIdleFile;
  if (read_small_file(path) != idle) write_file_atomically(path, idle);
}

// The state of an engine whose keeper is known to be alive, from its files.
EngineState state_of_kept(const std::string& dir) {
  if (::access((dir + "/ctl").c_str(), F_OK) != 0) return EngineState::kGoing;
  return ::access((dir + "/ready").c_str(), F_OK) == 0 ? EngineState::kReady
                                                       : EngineState::kBooting;
}

bool of_key(const std::string& dir, const std::string& key) {
  return dir.compare(dir.rfind('/') + 1, key.size(), key) == 0;
}

// Whether an engine of engine_dirs (its keeper alive) boots or serves.
bool serving(const std::string& dir) { return state_of_kept(dir) != EngineState::kGoing; }

// The keeper: `zarvel-vdm --engine-keeper DIR DOSBOX`, nobody's child, in
// a session of its own, with the engine's socket; it boots DOSBox.
bool start_keeper(const DosRequest& request, const DosSettings& settings, const std::string& dir,
                  const Fd& listener, const Fd& boot_after) {
  char idle[32];
  std::snprintf(idle, sizeof idle, "%s=%g", wire::kIdleVar, settings.engine_idle_s);
  // The keeper passes the preloaded object on to DOSBox alone: it is no
  // part of zarvel-vdm (a sanitized build refuses it).
  std::vector<std::string> env;
  for (std::string& e : dosbox_environment(request, settings, dir, {idle}))
    env.push_back(e.compare(0, 11, "LD_PRELOAD=") == 0 ? "ZARVEL_ENGINE_PRELOAD" + e.substr(10)
                                                       : e);
  Fd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  Fd moved(::fcntl(listener.get(), F_DUPFD_CLOEXEC, 10));
  Fd after(::fcntl(boot_after.get(), F_DUPFD_CLOEXEC, 10));
  if (!null_fd.ok() || !moved.ok() || !after.ok()) return false;
  Spawn spawn;
  spawn.path = "/proc/self/exe";
  spawn.args = {"zarvel-vdm", "--engine-keeper", dir, request.dosbox};
  spawn.env = &env;
  spawn.handles = {{null_fd.get(), 0},
                   {null_fd.get(), 1},
                   {null_fd.get(), 2},
                   {moved.get(), wire::kSocketFd},
                   {after.get(), wire::kBootAfterFd}};
  spawn.new_session = true;  // not ended with the session that started it
  pid_t pid;
  if (spawn_program(spawn, &pid) != 0) return false;
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Room for one more engine: one of another configuration, the least used,
// ends when there are as many as the user may have.
void make_room(const std::vector<std::string>& dirs, const std::string& key, int max) {
  std::vector<std::string> live, others;
  for (const std::string& dir : dirs) {
    if (!serving(dir)) continue;
    live.push_back(dir);
    if (!of_key(dir, key)) others.push_back(dir);
  }
  if (static_cast<int>(live.size()) < max || others.empty()) return;
  auto least_used = std::max_element(
      others.begin(), others.end(),
      [](const auto& a, const auto& b) { return seconds_since_use(a) < seconds_since_use(b); });
  stop_engine(*least_used);
}

// CACHE/zarvel: the user's own, for engines when the pipe directory
// cannot keep them; "" when there is none.
std::string cache_home(const std::string& cache, std::string* why) {
  if (cache.empty()) {
    *why = "neither XDG_CACHE_HOME nor HOME names a directory";
    return "";
  }
  if (checked_dir(cache, true, why).empty()) return "";
  return checked_dir(cache + "/zarvel", false, why);
}

// The reason of a call that failed, as errno had it, before anything else
// changes errno; none when what it needed was removed meanwhile (a /tmp
// cleaner, another run's --stop-engines): the next run makes it anew, and
// nothing is wrong to tell of.
std::string failed(const std::string& what) {
  return errno == ENOENT ? "" : what + ": " + std::strerror(errno);
}

// The user's engines, locked for a choice or a make, and the key of the
// request's configuration; an invalid lock (and *why) when there are none
// to be had.
Fd lock_engines(const DosRequest& request, const DosSettings& settings, std::string* home,
                std::string* key, std::string* why) {
  *home = engines_home(request.pipe_dir, request.cache, why);
  if (home->empty()) return Fd();
  *key = engine_key(request, settings);
  Fd lock = lock_home(*home);
  if (!lock.ok()) *why = failed("cannot lock " + *home + "/.lock");
  return lock;
}

}  // namespace

std::string users_cache() {
  const char* xdg = ::getenv("XDG_CACHE_HOME");
  const char* home = ::getenv("HOME");
  return xdg != nullptr && *xdg == '/'     ? xdg
         : home != nullptr && *home == '/' ? std::string(home) + "/.cache"
                                           : "";
}

std::string engines_home(const std::string& pipe_dir, const std::string& cache,
                         std::string* why) {
  std::string ignored;
  if (why == nullptr) why = &ignored;
  bool named = false;
  std::string base = users_pipe_dir(pipe_dir, why, &named);
  // A session is handed its run directory as its pipe directory.
  if (named && base.compare(base.rfind('/') + 1, 4, "run-") == 0)
    base = checked_dir(directory_of(base), false, why);
  // None in a pipe directory of the moment (another user took
  // /tmp/zarvel-UID): it goes when its zarvel ends. The engines live in
  // the user's cache then, where --engines finds them the same way.
  std::string name = base.substr(base.rfind('/') + 1);
  bool of_the_moment = name.compare(0, 7, "zarvel-") == 0 && name.find('.') != std::string::npos;
  if ((base.empty() && !named) || of_the_moment) base = cache_home(cache, why);
  if (base.empty()) return "";
  std::string home = checked_dir(base + "/engines", false, why);
  if (!home.empty() && !owned_private_dir(home, true)) {
    *why = home + " is not the user's alone";
    home.clear();
  }
  return home;
}

Fd lock_home(const std::string& home) {
  Fd lock(::open((home + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.ok() && ::flock(lock.get(), LOCK_EX) != 0) lock.reset();
  return lock;
}

std::vector<std::string> engine_dirs(const std::string& home, bool locked) {
  std::vector<std::string> dirs;
  DIR* d = ::opendir(home.c_str());
  if (d == nullptr) return dirs;
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string path = home + "/" + e->d_name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    // An engine's DOSBox ends with its keeper: without one it is no engine,
    // and at once stale when it had one, or when no engine is being made.
    bool engine = S_ISDIR(st.st_mode) && engine_keeper(path).ok();  // not stale
    bool kept = S_ISDIR(st.st_mode) && ::access((path + "/keeper").c_str(), F_OK) == 0;
    if (engine) {
      dirs.push_back(path);
    } else if (locked || kept || age_s(st) > kStaleS) {
      if (S_ISDIR(st.st_mode))
        remove_tree(path);
      else
        ::unlink(path.c_str());
    }
  }
  ::closedir(d);
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

void stop_engine(const std::string& dir) {
  ::unlink((dir + "/ctl").c_str());  // no new run finds it
  pidfd_kill(engine_dosbox(dir), SIGKILL);
}

Fd engine_dosbox(const std::string& dir) { return pidfd_of(dir + "/pid", dir + "/dosbox.conf"); }

Fd engine_keeper(const std::string& dir) { return pidfd_of(dir + "/keeper", dir); }

double seconds_since_use(const std::string& dir) {
  struct stat st;
  return ::stat((dir + "/used").c_str(), &st) == 0 ? age_s(st) : 1e9;
}

EngineState engine_state(const std::string& dir) {
  return engine_keeper(dir).ok() ? state_of_kept(dir) : EngineState::kStale;
}

EngineFound connect_engine(const DosRequest& request, const DosSettings& settings, Fd* channel,
                           std::string* why) {
  // One choice at a time, so that the count of engines holds and one
  // configuration gets one engine.
  std::string home, key;
  Fd home_lock = lock_engines(request, settings, &home, &key, why);
  if (!home_lock.ok()) return EngineFound::kNoHome;
  bool booting = false;
  // Those engine_dirs gives have their keepers.
  for (const std::string& dir : engine_dirs(home, true)) {
    if (!of_key(dir, key)) continue;
    EngineState state = state_of_kept(dir);
    // One still booting (and measuring the host) is left to it: the run
    // goes cold rather than wait a second for it.
    booting = booting || state == EngineState::kBooting;
    if (state != EngineState::kReady) continue;
    note_idle(dir, settings);
    *channel = connect_to(dir);
    if (channel->ok()) return EngineFound::kConnected;
  }
  return booting ? EngineFound::kBooting : EngineFound::kNone;
}

bool make_engine(const DosRequest& request, const DosSettings& settings, Fd* hold,
                 std::string* why) {
  std::string home, key;
  Fd home_lock = lock_engines(request, settings, &home, &key, why);
  if (!home_lock.ok()) return false;
  std::vector<std::string> dirs = engine_dirs(home, true);
  for (const std::string& dir : dirs)
    if (of_key(dir, key) && serving(dir)) return true;  // another run's, made meanwhile
  make_room(dirs, key, max_engines(settings));
  std::string dir = home + "/" + key + "-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    *why = failed("cannot make a directory in " + home);
    return false;
  }
  Fd listener;
  int boot_pipe[2] = {-1, -1};
  if (::pipe2(boot_pipe, O_CLOEXEC) != 0) {
    *why = failed("cannot make a pipe");
    remove_tree(dir);
    return false;
  }
  Fd boot_after(boot_pipe[0]);
  hold->reset(boot_pipe[1]);
  if (!write_boot_dir(dir, settings) || !write_whole_file(dir + "/used", ""))
    *why = failed("cannot write " + dir);
  else if (!(listener = listen_at(dir)).ok())
    *why = failed("cannot listen at " + dir + "/ctl");
  else if (!start_keeper(request, settings, dir, listener, boot_after))
    *why = "its keeper did not start";
  else
    return true;
  hold->reset();
  remove_tree(dir);
  return false;
}
