// Host helpers that the POSIX layer and zarvel-vdm share: neither OS/2
// services nor DOS rules, just the one way this host does each thing.
#ifndef ZARVEL_PLATFORM_HOST_H
#define ZARVEL_PLATFORM_HOST_H

#include <pthread.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// The text without the characters of `blanks` at either end.
std::string trim(const std::string& text, const char* blanks = " \t");

// One NAME=value line of settings: its name and value without the blanks,
// tabs and CRs around them; false for a line with no '='. zarvel's session
// start and zarvel-vdm read settings through this one.
bool split_setting(const std::string& line, std::string* name, std::string* value);

bool is_regular(const std::string& path);
bool is_directory(const std::string& path);
// Whether two descriptors are open on one file (a terminal that is both
// standard output and standard error, 2>&1).
bool same_file(int a, int b);
// A regular file that the caller may run.
bool is_executable(const std::string& path);
// Whether `name` ends with `ext` (".bat"), in any case, and has more.
bool has_extension(const std::string& name, const char* ext);

// The program `name` along a ':'-separated host PATH value (empty entries
// are the current directory); a name with a '/' is taken as it is.
bool find_in_path(const std::string& name, const std::string& path_value, std::string* found);

// How to start a host program: `args` holds argv[0] first; `env` null
// means the caller's environment; each (from, to) of `handles` puts
// descriptor `from` in place as `to`.
struct Spawn {
  std::string path;
  std::vector<std::string> args;
  const std::vector<std::string>* env = nullptr;
  std::vector<std::pair<int, int>> handles;
  bool new_session = false;  // setsid: a process session of its own
  bool new_group = false;    // setpgid: a process group of its own
  std::string cwd;           // its current directory; empty: the caller's
  // Sent SIGTERM when the calling thread ends, and never started once the
  // caller is gone: nothing that the caller alone would have ended can
  // outlive a caller killed while starting it.
  bool end_with_caller = false;
};

// Starts the program with every signal at its default disposition and
// none blocked, whatever the caller set. Returns 0 and the pid, or the
// errno of the failure.
int spawn_program(const Spawn& spawn, pid_t* pid);

// A descriptor that is closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// A pidfd for process `pid`, or an invalid Fd; and a signal sent through
// one, which cannot reach another process that got the same pid.
Fd pidfd_open(pid_t pid);
bool pidfd_kill(const Fd& pidfd, int sig);
// Whether the process of `pidfd` has ended, waiting at most `ms`.
bool has_ended(const Fd& pidfd, int ms = 0);
// Whether child `pid` has stopped, or ended (or was reaped already);
// leaves it to be waited for, and may be called from a signal handler.
bool child_stopped_or_ended(pid_t pid);

// Starts the thread that takes a program's signals (`loop`, which waits
// for them with sigwaitinfo): every signal blocked in it, and a small
// stack. False when it cannot be started.
bool create_signal_thread(pthread_t* thread, void* (*loop)(void*));

// The terminal's stop signals (SIGTTIN, SIGTTOU) stay unblocked in a
// program's threads: the kernel stops a background reader or writer of
// the terminal only while they are neither blocked nor ignored (blocked,
// such a read fails at once with EIO). Their handler only passes them on
// to the signal thread `tid`, which takes them with the rest. With `tid`
// 0 (as create_signal_thread starts the thread, and once a thread has
// ended) a stop is held, not lost, and passed to the next thread named:
// with the default action a stop of an orphaned process group is dropped.
void pass_terminal_stops_to(pid_t tid);
// In the signal thread, once it has stopped its process: the stop reaches
// that thread only after another thread has taken it, so it could run on
// past it; it waits for SIGCONT instead (blocked, so pending for it), and
// drops the stop signals that came while the stop was under way.
void wait_for_continue();

// Writes all of `size` bytes, going on after a partial write or a signal;
// false when the descriptor refuses them.
bool write_all(int fd, const char* data, size_t size);

// The resolved absolute path, or "" with errno set.
std::string real_path(const std::string& path);
// The directory part of a path: "." when it has none, "/" for "/x".
std::string directory_of(const std::string& path);
// Removes a directory and all it holds, following no links.
void remove_tree(const std::string& path);

// The directory of the running executable.
std::string own_directory();

// Why the directories of a resolved path may be changed by someone else
// than the caller ("/x is writable by others"), or "" when none can be:
// each must be owned by root or the caller and not writable by others,
// unless it is sticky and root's, as /tmp is.
std::string path_unsafe_reason(const std::string& resolved);

// The pipe directory's name: $ZARVEL_PIPE_DIR, else $XDG_RUNTIME_DIR/zarvel,
// else /tmp/zarvel-UID (a session is handed its run directory's here).
std::string pipe_dir_path();
// Why a directory held open may not hold a user's pipes ("owned by
// another user"), or "".
std::string dir_unsafe_reason(int fd);
// Makes (when missing) and checks a directory for the user's pipes: the
// user's, writable by nobody else, nor any directory above it (unless
// sticky and root's); `follow_links`: a link to such a one is taken. The
// resolved path, or "" with *why set.
std::string checked_dir(const std::string& path, bool follow_links, std::string* why);
// The user's pipe directory, made when missing and checked: the one
// $ZARVEL_PIPE_DIR names (*named), else $XDG_RUNTIME_DIR/zarvel when that
// runtime directory is the user's, else /tmp/zarvel-UID (never through a
// link). "" with *why when the one it comes to is refused.
std::string users_pipe_dir(std::string* why, bool* named);
// The same, for a pipe directory named `dir` (empty: none named).
std::string users_pipe_dir(const std::string& dir, std::string* why, bool* named);

#endif  // ZARVEL_PLATFORM_HOST_H
