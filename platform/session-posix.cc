// Sessions as independent processes.
//
// A DOS session runs its command processor: DOS_SHELL=PROGRAM [ARGS] from
// the session's DOS settings when given, else zarvel-vdm beside the running
// executable. The session gets a process session of its own (setsid), so
// an interrupt at zarvel's terminal does not reach it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

struct Session {
  pid_t pid;
  bool reaped = false;       // by DosWaitChild: the pid may be reused
  bool group_ended = false;  // what was left of it has been killed
};

std::mutex sessions_mutex;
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
  for (const std::string& line : lines) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (strcasecmp(trim(line.substr(0, eq)).c_str(), key) == 0) {
      *value = trim(line.substr(eq + 1));
      return true;
    }
  }
  return false;
}

std::string own_directory() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A program named without a directory is looked for along PATH.
bool resolve_program(const std::string& name, std::string* path) {
  const char* env_path = std::getenv("PATH");
  return find_in_path(host_path(name), env_path != nullptr ? env_path : "/usr/bin:/bin", path);
}

std::vector<std::string> session_environment(const std::vector<std::string>& settings) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "ZARVEL_PIPE_DIR=", 16) == 0) continue;
    if (std::strncmp(*e, "ZARVEL_DOS_SETTINGS=", 20) == 0) continue;
    env.emplace_back(*e);
  }
  env.push_back("ZARVEL_PIPE_DIR=" + pipe_dir_path());
  if (!settings.empty()) {
    std::string joined;
    for (const std::string& line : settings) joined += line + "\n";
    env.push_back("ZARVEL_DOS_SETTINGS=" + joined);
  }
  return env;
}

struct Console {
  int in = -1, out = -1;
  ~Console() {
    if (in >= 0) ::close(in);
    if (out >= 0 && out != in) ::close(out);
  }
};

// Invisible: everything on /dev/null. Visible: output on the controlling
// terminal, and input from it too in the foreground.
bool open_console(const STARTDATA& start, Console* console) {
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return false;
  int tty = -1;
  if ((start.PgmControl & SSF_CONTROL_INVISIBLE) == 0)
    tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    console->in = console->out = null_fd;
    return true;
  }
  console->out = tty;
  if (start.FgBg == SSF_FGBG_FORE) {
    console->in = tty;
    ::close(null_fd);
  } else {
    console->in = null_fd;
  }
  return true;
}

void copy_object_name(const STARTDATA& start, const std::string& name) {
  if (start.ObjectBuffer == nullptr || start.ObjectBuffLen == 0) return;
  size_t n = std::min<size_t>(name.size(), start.ObjectBuffLen - 1);
  std::memcpy(start.ObjectBuffer, name.data(), n);
  start.ObjectBuffer[n] = '\0';
}

// Starts the processor in a process session of its own, so an interrupt
// at zarvel's terminal does not reach it, with the default signal
// dispositions whatever zarvel set. An exec failure comes back as the
// result.
APIRET spawn(const std::string& path, std::vector<std::string>& args, std::vector<std::string>& env,
             const Console& console, pid_t* child) {
  Spawn request;
  request.path = path;
  request.args = args;
  request.env = &env;
  request.handles = {{console.in, 0}, {console.out, 1}, {console.out, 2}};
  request.new_session = true;
  int err = spawn_program(request, child);
  return err != 0 ? error_from_errno(err) : NO_ERROR;
}

bool session_ended(pid_t pid) {
  siginfo_t info;
  info.si_pid = 0;
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return true;  // already reaped
  return info.si_pid != 0;
}

}  // namespace

void note_session_started(pid_t pid) {
  std::lock_guard<std::mutex> lock(sessions_mutex);
  sessions().push_back(Session{pid});
}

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
    // none of them holds a pipe open for a run that is over. Its process
    // group still bears the processor's id while any of them lives.
    ::kill(-s.pid, SIGKILL);
    s.group_ended = true;
  }
}

APIRET DosStartSession(PSTARTDATA start, PULONG session_id, PPID pid) {
  if (start == nullptr || start->Length < 60) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> settings = settings_lines(start->Environment);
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
    for (std::string& a : crt::split_args(reinterpret_cast<const char*>(start->PgmInputs)))
      args.push_back(a);
  }
  std::string path;
  if (!resolve_program(args[0], &path)) {
    copy_object_name(*start, args[0]);
    return ERROR_FILE_NOT_FOUND;
  }
  // The title names the session where ps shows it.
  if (start->PgmTitle != nullptr && *start->PgmTitle != '\0') args[0] = start->PgmTitle;
  std::vector<std::string> env = session_environment(settings);
  Console console;
  if (!open_console(*start, &console)) return ERROR_GEN_FAILURE;
  pid_t child = -1;
  APIRET rc = spawn(path, args, env, console, &child);
  if (rc != NO_ERROR) {
    copy_object_name(*start, path);
    return rc;
  }
  note_session_started(child);
  std::lock_guard<std::mutex> lock(sessions_mutex);
  *session_id = ++last_session_id;
  *pid = static_cast<PID>(child);
  return NO_ERROR;
}

APIRET DosWaitChild(ULONG, ULONG option, PRESULTCODES result, PPID ended_pid, PID pid) {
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
  }
  if (ended_pid != nullptr) *ended_pid = static_cast<PID>(got);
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
