#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"

extern char** environ;

namespace {

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> v;
  for (std::string& s : strings) v.push_back(s.data());
  v.push_back(nullptr);
  return v;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

}  // namespace

std::string trim(const std::string& text, const char* blanks) {
  size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

bool split_setting(const std::string& line, std::string* name, std::string* value) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  *name = trim(line.substr(0, eq), " \t\r");
  *value = trim(line.substr(eq + 1), " \t\r");
  return true;
}

bool is_regular(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool same_file(int a, int b) {
  struct stat sa, sb;
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_executable(const std::string& path) {
  return is_regular(path) && ::access(path.c_str(), X_OK) == 0;
}

bool has_extension(const std::string& name, const char* ext) {
  size_t n = std::strlen(ext);
  return name.size() > n && strcasecmp(name.c_str() + name.size() - n, ext) == 0;
}

bool find_in_path(const std::string& name, const std::string& path_value, std::string* found) {
  if (name.empty()) return false;
  if (name.find('/') != std::string::npos) {
    *found = name;
    return is_executable(name);
  }
  size_t start = 0;
  for (;;) {
    size_t colon = path_value.find(':', start);
    std::string dir = path_value.substr(start, colon - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (is_executable(candidate)) {
      *found = candidate;
      return true;
    }
    if (colon == std::string::npos) return false;
    start = colon + 1;
  }
}

namespace {

// A sanitizer keeps state for each thread (its call stack, the locks it
// holds, the handlers it has seen set) that a child sharing the caller's
// memory would change under it: built with one, the child is a fork.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define ZARVEL_SANITIZED 1  // clang's way of saying so
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) || defined(ZARVEL_SANITIZED)
constexpr bool kChildSharesMemory = false;
#else
constexpr bool kChildSharesMemory = true;
#endif

// What the child of spawn_with_child is given, and what it says back: the
// errno of a failure to start the program, in `err` (the caller's when it
// shares its memory) and through the pipe `report` when it has one.
struct ChildStart {
  const Spawn* spawn;
  char* const* argv;
  char* const* envp;
  pid_t caller;
  int report;
  int err;
};

// In the child: only system calls, as a child of a process with threads
// may make, and none that touches the caller's memory but `err`.
int exec_child(void* arg) {
  ChildStart* start = static_cast<ChildStart*>(arg);
  const Spawn& spawn = *start->spawn;
  if (spawn.new_session) ::setsid();
  if (spawn.new_group) ::setpgid(0, 0);
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int err = 0;
  for (const auto& [from, to] : spawn.handles) {
    if (from == to ? ::fcntl(to, F_SETFD, 0) != 0 : ::dup2(from, to) < 0) err = errno;
  }
  if (err == 0 && !spawn.cwd.empty() && ::chdir(spawn.cwd.c_str()) != 0) err = errno;
  if (err == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != start->caller) ::_exit(127);  // gone before that was set
    ::execve(spawn.path.c_str(), start->argv, start->envp);
    err = errno;
  }
  start->err = err;
  if (start->report >= 0) (void)!::write(start->report, &err, sizeof err);
  ::_exit(127);
}

// The child shares the caller's memory, on a stack of its own, and the
// caller waits until it has started the program or failed to, as
// posix_spawn does (which cannot ask for PR_SET_PDEATHSIG). A fork copied
// the caller's page tables and left its every page write-protected, to be
// faulted again once the child had gone on to its program. Every signal
// is blocked meanwhile, so that no handler of the caller's runs in the
// child.
pid_t start_sharing_memory(ChildStart* start) {
  constexpr size_t kStack = 64 * 1024;
  void* stack = ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
  if (stack == MAP_FAILED) return -1;
#if defined(__hppa__)
  char* top = static_cast<char*>(stack);  // where the stack grows up
#else
  char* top = static_cast<char*>(stack) + kStack;
#endif
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  pid_t child = ::clone(exec_child, top, CLONE_VM | CLONE_VFORK | SIGCHLD, start);
  int err = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::munmap(stack, kStack);
  errno = err;
  return child;
}

// The child is a fork, which says how it failed through a pipe that its
// program's start closes.
pid_t start_by_fork(ChildStart* start) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return -1;
  start->report = report[1];
  pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    exec_child(start);
  }
  int err = errno;
  ::close(report[1]);
  ssize_t n = 0;
  if (child > 0) {
    while ((n = ::read(report[0], &start->err, sizeof start->err)) < 0 && errno == EINTR) {
    }
  }
  if (n != static_cast<ssize_t>(sizeof start->err)) start->err = 0;
  ::close(report[0]);
  errno = err;
  return child;
}

int spawn_with_child(const Spawn& spawn, char* const* argv, char* const* envp, pid_t* pid) {
  ChildStart start{&spawn, argv, envp, ::getpid(), -1, 0};
  pid_t child = kChildSharesMemory ? start_sharing_memory(&start) : start_by_fork(&start);
  if (child < 0) return errno;
  if (start.err != 0) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return start.err;
  }
  *pid = child;
  return 0;
}

}  // namespace

int spawn_program(const Spawn& spawn, pid_t* pid) {
  std::vector<std::string> args = spawn.args;
  std::vector<std::string> env = spawn.env != nullptr ? *spawn.env : std::vector<std::string>();
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  if (spawn.end_with_caller)
    return spawn_with_child(spawn, argv.data(), spawn.env != nullptr ? envp.data() : environ, pid);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const auto& [from, to] : spawn.handles) posix_spawn_file_actions_adddup2(&actions, from, to);
  if (!spawn.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, spawn.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The caller may ignore SIGPIPE or block signals for itself; a program
  // it starts gets the defaults, as from a shell.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (spawn.new_session) flags |= POSIX_SPAWN_SETSID;
  if (spawn.new_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  int err = posix_spawn(pid, spawn.path.c_str(), &actions, &attr, argv.data(),
                        spawn.env != nullptr ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return err;
}

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

void Fd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool create_signal_thread(pthread_t* thread, void* (*loop)(void*)) {
  pass_terminal_stops_to(0);  // held for the thread until it takes them
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  pthread_attr_t attr;
  ::pthread_attr_init(&attr);
  ::pthread_attr_setstacksize(&attr, 64 * 1024);
  int err = ::pthread_create(thread, &attr, loop, nullptr);
  ::pthread_attr_destroy(&attr);
  if (err != 0) {
    // No thread would ever take a held stop: the default action instead.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGTTIN, SIGTTOU}) ::sigaction(sig, &dfl, nullptr);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return err == 0;
}

namespace {

std::atomic<pid_t> terminal_stops_to{0};
// A stop that came while no thread took them, for the next one.
std::atomic<int> held_terminal_stop{0};

void pass_held_stop(pid_t tid) {
  if (tid <= 0) return;
  int sig = held_terminal_stop.exchange(0);
  if (sig != 0) ::syscall(SYS_tgkill, ::getpid(), tid, sig);
}

void pass_terminal_stop(int sig) {
  int saved = errno;
  pid_t tid = terminal_stops_to.load();
  if (tid > 0) {
    ::syscall(SYS_tgkill, ::getpid(), tid, sig);
  } else {
    held_terminal_stop = sig;
    pass_held_stop(terminal_stops_to.load());  // the thread came meanwhile
  }
  errno = saved;
}

}  // namespace

void pass_terminal_stops_to(pid_t tid) {
  struct sigaction sa = {};
  sa.sa_handler = pass_terminal_stop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTTIN, SIGTTOU}) ::sigaction(sig, &sa, nullptr);
  terminal_stops_to = tid;
  pass_held_stop(tid);
}

void wait_for_continue() {
  sigset_t resume;
  sigemptyset(&resume);
  sigaddset(&resume, SIGCONT);
  while (::sigwaitinfo(&resume, nullptr) != SIGCONT) {
  }
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&stops, sig);
  struct timespec now = {0, 0};
  while (::sigtimedwait(&stops, nullptr, &now) > 0) {
  }
}

Fd pidfd_open(pid_t pid) { return Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

bool pidfd_kill(const Fd& pidfd, int sig) {
  return pidfd.ok() && ::syscall(SYS_pidfd_send_signal, pidfd.get(), sig, nullptr, 0) == 0;
}

bool has_ended(const Fd& pidfd, int ms) {
  struct pollfd p = {pidfd.get(), POLLIN, 0};
  return pidfd.ok() && ::poll(&p, 1, ms) > 0;
}

bool child_stopped_or_ended(pid_t pid) {
  siginfo_t info;
  info.si_pid = 0;
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOHANG | WNOWAIT) !=
             0 ||
         info.si_pid != 0;
}

bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string path_unsafe_reason(const std::string& resolved) {
  // Every directory on the way must be one that only its owner (root or
  // we) can change, or a sticky one of root's such as /tmp: otherwise
  // someone else could put another directory in its place.
  std::string prefix;
  size_t at = 0;
  while (at != std::string::npos) {
    size_t next = resolved.find('/', at + 1);
    prefix = resolved.substr(0, next == std::string::npos ? resolved.size() : next);
    if (prefix.empty()) prefix = "/";
    struct stat st;
    if (::lstat(prefix.c_str(), &st) != 0) return prefix + ": " + std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return prefix + " is a symbolic link";
    bool owner_ok = st.st_uid == 0 || st.st_uid == ::geteuid();
    bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    bool sticky_root = (st.st_mode & S_ISVTX) != 0 && st.st_uid == 0;
    if (!owner_ok) return prefix + " is owned by another user";
    if (others_write && !sticky_root) return prefix + " is writable by others";
    at = next;
  }
  return "";
}

std::string real_path(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string result = real;
  std::free(real);
  return result;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void remove_tree(const std::string& path) {
  ::nftw(path.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
}

std::string own_directory() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  return directory_of(std::string(buf, static_cast<size_t>(n)));
}

std::string pipe_dir_path() {
  const char* dir = std::getenv("ZARVEL_PIPE_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') return std::string(runtime) + "/zarvel";
  return "/tmp/zarvel-" + std::to_string(::geteuid());
}

std::string dir_unsafe_reason(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  if (st.st_uid != ::geteuid()) return "owned by another user";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "writable by others";
  return "";
}

std::string checked_dir(const std::string& path, bool follow_links, std::string* why) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = std::strerror(errno);
    return "";
  }
  std::string resolved = path;
  if (follow_links) {
    resolved = real_path(path);
    if (resolved.empty()) {
      *why = std::strerror(errno);
      return "";
    }
  }
  int fd = ::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    *why = errno == ELOOP || errno == ENOTDIR ? "a symbolic link or not a directory"
                                              : std::strerror(errno);
    return "";
  }
  *why = dir_unsafe_reason(fd);
  if (why->empty()) *why = path_unsafe_reason(resolved);
  ::close(fd);
  return why->empty() ? resolved : "";
}

std::string users_pipe_dir(std::string* why, bool* named) {
  const char* dir = std::getenv("ZARVEL_PIPE_DIR");
  return users_pipe_dir(dir != nullptr ? dir : "", why, named);
}

std::string users_pipe_dir(const std::string& dir, std::string* why, bool* named) {
  *named = !dir.empty();
  if (*named) {
    std::string checked = checked_dir(dir, true, why);
    if (checked.empty()) *why = "pipe directory " + dir + ": " + *why;
    return checked;
  }
  // A runtime directory kept across su or sudo belongs to someone else.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (runtime != nullptr && *runtime == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::geteuid()) {
    std::string checked = checked_dir(std::string(runtime) + "/zarvel", true, why);
    if (!checked.empty()) return checked;
  }
  // Under /tmp never through a link: someone else may have made it.
  std::string tmp = "/tmp/zarvel-" + std::to_string(::geteuid());
  std::string checked = checked_dir(tmp, false, why);
  if (checked.empty()) *why = "pipe directory " + tmp + ": " + *why;
  return checked;
}
