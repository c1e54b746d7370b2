// Sessions as independent processes.
//
// A DOS session runs its command processor: DOS_SHELL=PROGRAM [ARGS] from
// the session's DOS settings when given, else zarvel-vdm beside the running
// executable. The session gets a process session of its own (setsid), so
// an interrupt at zarvel's terminal does not reach it; zarvel ends it
// instead (DosStopSession, and the exit list on a signal). Each session
// has a reaper, a small child of zarvel's own that ends the session when
// zarvel is killed without a chance to do it itself.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/crt.h"
#include "platform/hostpath.h"
#include "platform/no_destroy.h"
#include "platform/os2.h"
#include "platform/posix.h"

extern char** environ;

namespace {

// How long a session has to end on SIGTERM before it is killed.
constexpr int kStopGraceMs = 400;

struct Session {
  ULONG id;
  pid_t pid;
  int reaper_fd = -1;  // our end of the reaper's pipe
  pid_t reaper_pid = -1;
  bool reaped = false;       // by DosWaitChild: the pid may be reused
  bool group_ended = false;  // what was left of it has been killed
};

std::mutex sessions_mutex;
// The process groups of the sessions not yet waited for, where the
// signal thread reads them with no lock: 0 is a free slot.
constexpr int kMaxLiveGroups = 16;
std::atomic<pid_t> live_groups[kMaxLiveGroups];

void note_live_group(pid_t group) {
  for (std::atomic<pid_t>& slot : live_groups) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, group)) return;
  }
}

void forget_live_group(pid_t group) {
  for (std::atomic<pid_t>& slot : live_groups) {
    pid_t expected = group;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}
std::vector<Session>& sessions() {
  static NoDestroy<std::vector<Session>> object;
  return *object;
}
ULONG last_session_id = 0;

// The settings block: strings ended by NUL, closed by an empty one.
std::vector<std::string> settings_lines(const BYTE* block) {
  std::vector<std::string> lines;
  if (block == nullptr) return lines;
  const char* p = reinterpret_cast<const char*>(block);
  while (*p != '\0') {
    lines.emplace_back(p);
    p += lines.back().size() + 1;
  }
  return lines;
}

bool find_setting(const std::vector<std::string>& lines, const char* key, std::string* value) {
  std::string name, found;
  for (const std::string& line : lines) {
    if (split_setting(line, &name, &found) && strcasecmp(name.c_str(), key) == 0) {
      *value = found;
      return true;
    }
  }
  return false;
}

// A program named without a directory is looked for along PATH.
bool resolve_program(const std::string& name, std::string* path) {
  const char* env_path = std::getenv("PATH");
  return find_in_path(host_path(name), env_path != nullptr ? env_path : "/usr/bin:/bin", path);
}

bool is_invisible(const STARTDATA& start) {
  return (start.PgmControl & SSF_CONTROL_INVISIBLE) != 0;
}

// The file the settings were read from, when it is the text file read
// last and begins with them: the processor names it in its warnings, and
// reads there what follows the empty line that ends them.
std::string settings_file(const std::vector<std::string>& settings) {
  std::string path = last_text_file_read();
  if (path.empty()) return "";
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return "";
  char first[128] = "";
  bool read = std::fgets(first, sizeof first, file) != nullptr;
  std::fclose(file);
  return read && std::strncmp(first, settings[0].c_str(), settings[0].size()) == 0 ? path : "";
}

// The session's environment: ours, with its pipes' directory (the run
// directory, resolved, so nobody can redirect it), its settings, and
// whether it is seen.
std::vector<std::string> session_environment(const STARTDATA& start,
                                             const std::vector<std::string>& settings) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    for (const char* own : {"ZARVEL_PIPE_DIR=", "ZARVEL_DOS_SETTINGS=", "ZARVEL_DOS_SETTINGS_FILE=",
                            "ZARVEL_INVISIBLE=", "ZARVEL_SCREEN_WITH_OUTPUT=",
                            "ZARVEL_OUTPUT_TERMINAL="}) {
      if (std::strncmp(*e, own, std::strlen(own)) == 0) goto skip;
    }
    env.emplace_back(*e);
  skip:;
  }
  std::string run_dir = run_dir_path();
  env.push_back("ZARVEL_PIPE_DIR=" + (run_dir.empty() ? pipe_dir_path() : run_dir));
  if (!settings.empty()) {
    std::string joined;
    for (const std::string& line : settings) joined += line + "\n";
    env.push_back("ZARVEL_DOS_SETTINGS=" + joined);
    std::string file = settings_file(settings);
    if (!file.empty()) env.push_back("ZARVEL_DOS_SETTINGS_FILE=" + file);
  }
  if (is_invisible(start)) env.push_back("ZARVEL_INVISIBLE=1");
  // Our standard output and error are one file (a terminal, 2>&1): the
  // session's screen comes with the output, in its program's order.
  if (same_file(1, 2)) env.push_back("ZARVEL_SCREEN_WITH_OUTPUT=1");
  // The session's output reaches us through a pipe, and then a terminal:
  // its DOS programs see a console there.
  if (::isatty(1) != 0) env.push_back("ZARVEL_OUTPUT_TERMINAL=1");
  return env;
}

struct Console {
  int in = -1, out = -1, err = -1;
  std::vector<int> owned;
  ~Console() {
    for (int fd : owned) ::close(fd);
  }
};

// Input: zarvel's own standard input when that is not a terminal (a pipe
// or file is the DOS command's input); else the terminal for a visible
// session in the foreground; else nothing. Output: the terminal for a
// visible session; an invisible one's screen is zarvel's standard error,
// so that what the session writes there (its processor's messages) is not
// lost and zarvel's output stays the DOS command's.
// The terminal a session in the foreground types into, and its modes then.
std::atomic<int> typed_terminal{-1};
struct termios typed_terminal_modes;

void note_typed_terminal(int tty) {
  if (typed_terminal.load() >= 0 || ::tcgetattr(tty, &typed_terminal_modes) != 0) return;
  int kept = ::fcntl(tty, F_DUPFD_CLOEXEC, 3);
  if (kept >= 0) typed_terminal = kept;
}

bool open_console(const STARTDATA& start, Console* console) {
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return false;
  console->owned.push_back(null_fd);
  int tty = -1;
  if (!is_invisible(start)) {
    tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) console->owned.push_back(tty);
  }
  bool input_redirected = ::isatty(0) == 0 && ::fcntl(0, F_GETFD) >= 0;
  if (input_redirected)
    console->in = 0;
  else
    console->in = tty >= 0 && start.FgBg == SSF_FGBG_FORE ? tty : null_fd;
  if (console->in == tty && tty >= 0) note_typed_terminal(tty);
  if (tty >= 0) {
    console->out = console->err = tty;
  } else {
    console->out = console->err = ::fcntl(2, F_GETFD) >= 0 ? 2 : null_fd;
  }
  return true;
}

void copy_object_name(const STARTDATA& start, const std::string& name) {
  if (start.ObjectBuffer == nullptr || start.ObjectBuffLen == 0) return;
  size_t n = std::min<size_t>(name.size(), start.ObjectBuffLen - 1);
  std::memcpy(start.ObjectBuffer, name.data(), n);
  start.ObjectBuffer[n] = '\0';
}

// Starts the processor in a process session of its own, with the default
// signal dispositions whatever zarvel set. An exec failure comes back as
// the result.
APIRET spawn(const std::string& path, std::vector<std::string>& args, std::vector<std::string>& env,
             const Console& console, pid_t* child) {
  Spawn request;
  request.path = path;
  request.args = args;
  request.env = &env;
  request.handles = {{console.in, 0}, {console.out, 1}, {console.err, 2}};
  request.new_session = true;
  // Killed before its reaper is there, zarvel still ends its session.
  request.end_with_caller = true;
  int err = spawn_program(request, child);
  if (err != 0) errno = err;
  return err != 0 ? error_from_errno(err) : NO_ERROR;
}

bool session_ended(pid_t pid) {
  siginfo_t info;
  info.si_pid = 0;
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return true;  // already reaped
  return info.si_pid != 0;
}

// --- The reaper: only system calls from here to its end, as a child of a
// process with threads may make.

[[noreturn]] void run_reaper(int watch_fd, pid_t group, int run_parent_fd, const char* run_name,
                             int run_lock_fd) {
  // Out of zarvel's process group, so that what kills the group
  // (timeout -s KILL, a shell's kill -9 %1) leaves the reaper to clean up.
  ::setpgid(0, 0);
  // zarvel deals with these itself; only its death is the reaper's affair.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaction(sig, &ignore, nullptr);
  // Hold nothing of zarvel's open (its standard output above all): the
  // three descriptors it needs are moved to the bottom, the rest closed.
  // The run directory's stays open, so its lock is held until the reaper
  // has removed it: no other run takes it for a stale one meanwhile.
  if (::dup2(watch_fd, 0) < 0) ::_exit(1);
  watch_fd = 0;
  if (run_parent_fd >= 0) {
    if (::dup2(run_parent_fd, 1) < 0) ::_exit(1);
    run_parent_fd = 1;
  }
  if (run_lock_fd < 0)
    ::close(2);
  else if (::dup2(run_lock_fd, 2) < 0)
    ::_exit(1);
  if (::syscall(SYS_close_range, 3, ~0U, 0) != 0) {
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  }
  char c;
  long n;
  do {
    n = ::syscall(SYS_read, watch_fd, &c, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1) ::_exit(0);  // zarvel saw to its session
  ::kill(-group, SIGTERM);
  // DosSleep is nanosleep alone.
  for (int waited = 0; waited < kStopGraceMs && ::kill(-group, 0) == 0; waited += 10) DosSleep(10);
  ::kill(-group, SIGKILL);
  if (run_parent_fd >= 0 && run_name[0] != '\0')
    remove_tree_now(run_parent_fd, run_name, kRunDirDepth);
  ::_exit(0);
}

// Starts the reaper of session `group`; our end of its pipe, or -1.
int start_reaper(pid_t group, pid_t* reaper_pid) {
  std::string run_dir = run_dir_path();
  std::string parent = run_dir.substr(0, run_dir.rfind('/') + 1);
  std::string name = run_dir.substr(parent.size());
  int parent_fd = run_dir.empty() ? -1 : ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The run directory itself, which its run holds locked (pipedir-posix.cc).
  int lock_fd = -1;
  std::string lock_path;
  if (!run_dir.empty() && open_run_dir(&lock_fd, &lock_path) != NO_ERROR) lock_fd = -1;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    if (parent_fd >= 0) ::close(parent_fd);
    return -1;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[1]);
    run_reaper(fds[0], group, parent_fd, name.c_str(), lock_fd);
  }
  if (pid > 0) ::setpgid(pid, pid);  // as soon as may be, from both sides
  ::close(fds[0]);
  if (parent_fd >= 0) ::close(parent_fd);
  if (pid < 0) {
    ::close(fds[1]);
    return -1;
  }
  *reaper_pid = pid;
  return fds[1];
}

// Kills what is left of a session's process group, whose id is its
// processor's while any of it lives; the caller holds sessions_mutex.
void kill_group(Session& s) {
  ::kill(-s.pid, SIGKILL);
  s.group_ended = true;
}

// Ends one session as a whole; the caller holds sessions_mutex.
void stop_session(Session& s) {
  if (s.reaped || s.group_ended) return;
  ::kill(-s.pid, SIGTERM);
  for (int waited = 0; waited < kStopGraceMs && !session_ended(s.pid); waited += 10) DosSleep(10);
  kill_group(s);
}

}  // namespace

bool any_session_started() {
  std::lock_guard<std::mutex> lock(sessions_mutex);
  return !sessions().empty();
}

bool all_sessions_ended() {
  std::lock_guard<std::mutex> lock(sessions_mutex);
  return std::all_of(sessions().begin(), sessions().end(),
                     [](const Session& s) { return s.reaped || session_ended(s.pid); });
}

void end_ended_sessions() {
  std::lock_guard<std::mutex> lock(sessions_mutex);
  for (Session& s : sessions()) {
    if (s.reaped || s.group_ended || !session_ended(s.pid)) continue;
    // A session ends as a whole: its programs go with its processor, so
    // none of them holds a pipe open for a run that is over.
    kill_group(s);
  }
}

namespace {

// What the sessions' settings give an interrupted DOS program (zarvel-vdm
// reads DOS_BREAK_GRACE from its settings file, else its environment).
std::atomic<unsigned> break_grace_s{1};

void note_break_grace(const std::vector<std::string>& settings) {
  std::string value;
  if (!find_setting(settings, "DOS_BREAK_GRACE", &value)) {
    const char* env = std::getenv("DOS_BREAK_GRACE");
    value = env != nullptr ? env : "";
  }
  if (value.empty()) return;
  double seconds = std::atof(value.c_str());
  unsigned whole = seconds <= 0 ? 0 : seconds >= 10 ? 10 : static_cast<unsigned>(seconds + 0.999);
  if (whole > break_grace_s) break_grace_s = whole;
}

}  // namespace

unsigned session_break_grace_s() { return break_grace_s.load(); }

void restore_session_terminal() {
  int tty = typed_terminal.load();
  if (tty >= 0) ::tcsetattr(tty, TCSANOW, &typed_terminal_modes);
}

void signal_session_groups(int sig) {
  for (std::atomic<pid_t>& slot : live_groups) {
    pid_t group = slot.load();
    if (group > 0) ::kill(-group, sig);
  }
}

// Job control. Stopped (Ctrl-Z, or SIGTTIN/SIGTTOU), zarvel stops its
// sessions before itself: each processor is sent SIGTSTP, so that it
// stops what it runs (a DOS program in an engine is no member of its
// group) and then its group; after at most a second, the groups are sent
// SIGSTOP, for a processor that does nothing of the kind. The signal
// thread then stops zarvel, by SIGSTOP: in a process group without a
// parent in its session (started by a service, not a shell) the kernel
// drops a stop signal's default action. SIGCONT to zarvel goes on to the
// groups. (SIGSTOP to zarvel alone leaves them running.)
void stop_sessions() {
  for (std::atomic<pid_t>& slot : live_groups) {
    pid_t group = slot.load();
    if (group > 0) ::kill(group, SIGTSTP);
  }
  for (std::atomic<pid_t>& slot : live_groups) {
    pid_t group = slot.load();
    for (int waited = 0; group > 0 && waited < 1000 && !child_stopped_or_ended(group); waited += 5)
      DosSleep(5);
  }
  signal_session_groups(SIGSTOP);
}

void release_reapers() {
  std::lock_guard<std::mutex> lock(sessions_mutex);
  for (Session& s : sessions()) {
    if (s.reaper_fd < 0) continue;
    (void)!::write(s.reaper_fd, ".", 1);
    ::close(s.reaper_fd);
    s.reaper_fd = -1;
    // It ends at once; waited for here, it leaves no zombie behind.
    if (s.reaper_pid > 0) ::waitpid(s.reaper_pid, nullptr, 0);
    s.reaper_pid = -1;
  }
}

namespace {

// A DOS processor gets its command tail as one text, never split into
// words: its switch ("/c") is one argument and the rest another, byte for
// byte, so that no blank, tab or quote of a batch path changes what runs.
std::vector<std::string> command_tail_args(const std::string& tail) {
  size_t start = tail.find_first_not_of(" \t");
  if (start == std::string::npos) return {};
  if (tail[start] != '/') return {tail.substr(start)};
  size_t end = tail.find_first_of(" \t", start);
  if (end == std::string::npos) return {tail.substr(start)};
  std::vector<std::string> args = {tail.substr(start, end - start)};
  // One separator ends the switch; what follows is the text as given.
  if (end + 1 < tail.size()) args.push_back(tail.substr(end + 1));
  return args;
}

}  // namespace

APIRET DosStartSession(PSTARTDATA start, PULONG session_id, PPID pid) {
  if (start == nullptr || start->Length < 60) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> settings = settings_lines(start->Environment);
  note_break_grace(settings);
  std::vector<std::string> args;
  if (start->PgmName != nullptr && *start->PgmName != '\0') {
    args.push_back(start->PgmName);
  } else if (start->SessionType == SSF_TYPE_WINDOWEDVDM || start->SessionType == SSF_TYPE_VDM) {
    std::string shell;
    if (find_setting(settings, "DOS_SHELL", &shell)) args = crt::split_args(shell);
    if (args.empty()) args.push_back(own_directory() + "/zarvel-vdm");
  } else {
    return ERROR_NOT_SUPPORTED;
  }
  if (start->PgmInputs != nullptr) {
    for (std::string& a : command_tail_args(reinterpret_cast<const char*>(start->PgmInputs)))
      args.push_back(a);
  }
  std::string path;
  if (!resolve_program(args[0], &path)) {
    copy_object_name(*start, args[0]);
    note_failure("cannot start the session's processor " + args[0] + ": not found");
    return ERROR_FILE_NOT_FOUND;
  }
  // The title names the session where ps shows it.
  if (start->PgmTitle != nullptr && *start->PgmTitle != '\0') args[0] = start->PgmTitle;
  std::vector<std::string> env = session_environment(*start, settings);
  Console console;
  if (!open_console(*start, &console)) return ERROR_GEN_FAILURE;
  pid_t child = -1;
  APIRET rc = spawn(path, args, env, console, &child);
  if (rc != NO_ERROR) {
    copy_object_name(*start, path);
    note_failure("cannot start the session's processor " + path + ": " + std::strerror(errno));
    return rc;
  }
  pid_t reaper_pid = -1;
  int reaper = start_reaper(child, &reaper_pid);
  start_signal_thread();  // only now: see signals-posix.cc
  std::lock_guard<std::mutex> lock(sessions_mutex);
  *session_id = ++last_session_id;
  Session session{*session_id, child, reaper};
  session.reaper_pid = reaper_pid;
  sessions().push_back(session);
  note_live_group(child);
  // A signal that came before the group was noted has not reached it.
  if (signal_ending_process() != 0) ::kill(-child, SIGTERM);
  *pid = static_cast<PID>(child);
  return NO_ERROR;
}

APIRET DosStopSession(ULONG scope, ULONG session_id) {
  std::lock_guard<std::mutex> lock(sessions_mutex);
  bool found = false;
  for (Session& s : sessions()) {
    if (s.id == 0 || (scope == STOP_SESSION_SPECIFIED && s.id != session_id)) continue;
    if (s.reaped || s.group_ended) continue;
    stop_session(s);
    found = true;
  }
  return found ? NO_ERROR : ERROR_SMG_SESSION_NOT_FOUND;
}

namespace {

// A session's end is its whole end: what its processor left behind goes
// with it, while the processor's id still names its group.
void end_group_before_reaping(pid_t pid, ULONG option) {
  siginfo_t info;
  info.si_pid = 0;
  int flags = WEXITED | WNOWAIT | (option == DCWW_NOWAIT ? WNOHANG : 0);
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, flags);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 || info.si_pid == 0) return;
  std::lock_guard<std::mutex> lock(sessions_mutex);
  for (Session& s : sessions()) {
    if (s.pid == pid && !s.reaped && !s.group_ended) kill_group(s);
  }
}

}  // namespace

APIRET DosWaitChild(ULONG, ULONG option, PRESULTCODES result, PPID ended_pid, PID pid) {
  if (pid != 0) end_group_before_reaping(static_cast<pid_t>(pid), option);
  int status;
  pid_t got;
  do {
    got = ::waitpid(pid == 0 ? -1 : static_cast<pid_t>(pid), &status,
                    option == DCWW_NOWAIT ? WNOHANG : 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return error_from_errno(errno);
  if (got == 0) return ERROR_CHILD_NOT_COMPLETE;
  {
    std::lock_guard<std::mutex> lock(sessions_mutex);
    for (Session& s : sessions()) {
      if (s.pid == got) s.reaped = true;
    }
    forget_live_group(got);
  }
  if (ended_pid != nullptr) *ended_pid = static_cast<PID>(got);
  // A processor killed outright may have left its terminal raw.
  if (WIFSIGNALED(status)) restore_session_terminal();
  if (result != nullptr) {
    if (WIFEXITED(status)) {
      result->codeTerminate = TC_EXIT;
      result->codeResult = static_cast<ULONG>(WEXITSTATUS(status));
    } else {
      result->codeTerminate = TC_KILLPROCESS;
      result->codeResult = static_cast<ULONG>(WTERMSIG(status));
    }
  }
  return NO_ERROR;
}
