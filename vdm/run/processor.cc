#include "vdm/run/processor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/args.h"
#include "platform/host.h"
#include "vdm/base/messages.h"
#include "vdm/base/output.h"
#include "vdm/base/text.h"
#include "vdm/commands/commands.h"
#include "vdm/dosbox/engine.h"
#include "vdm/dosbox/environment.h"
#include "vdm/read/batchlines.h"
#include "vdm/read/expand.h"
#include "vdm/read/line.h"
#include "vdm/run/interrupt.h"
#include "vdm/run/lookup.h"
#include "vdm/run/program.h"
#include "vdm/run/redirect.h"
#include "vdm/state/drives.h"
#include "vdm/state/settings.h"


namespace {

// How deep commands may start commands (CALL, IF): DOS runs out of memory
// too, long before a host's stack would.
constexpr int kMaxNesting = 100;

struct Nesting {
  explicit Nesting(Shell& shell) : shell_(shell) { ++shell_.depth; }
  ~Nesting() { --shell_.depth; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
  Shell& shell_;
};

void run_internal(Shell& shell, const InternalCommand& command, const std::string& tail) {
  int rc = command.handler(shell, tail);
  if (!command.flow && rc != 0) shell.errorlevel = rc;
}

void run_host(Shell& shell, const std::string& path, const std::string& word,
              const std::string& tail) {
  std::vector<std::string> args = crt::split_args(tail);
  args.insert(args.begin(), word);
  std::string error;
  int rc = run_program(path, args, shell.environment, shell.session.host_path, &error);
  if (rc < 0) {
    err_line(msg::cannot_run(word, error));
    rc = kExitCannotRun;
  }
  shell.errorlevel = rc;
}

std::string find_dosbox(const SessionContext& session) {
  const std::string& named = session.dosbox;
  if (!named.empty()) return ::access(named.c_str(), X_OK) == 0 ? named : "";
  std::string found;
  return find_in_path("dosbox", session.host_path, &found) ? found : "";
}

// The object preloaded into DOSBox: in ZARVEL_LIB_DIR (lib/zarvel) beside
// zarvel-vdm in the build, in ../ZARVEL_LIB_DIR when installed.
std::string find_preload() {
  std::string own = own_directory();
  for (const std::string& dir : {own + "/" ZARVEL_LIB_DIR, own + "/../" ZARVEL_LIB_DIR}) {
    std::string path = dir + "/zarvel-dosbox.so";
    if (is_regular(path)) return path;
  }
  return "";
}

namespace {

// Whether `fd` is one of the session's own pipes (zarvel's output, which
// zarvel's batch line writes into) while zarvel's output is a terminal:
// then it ends in that terminal, though through a pipe.
bool goes_to_zarvels_terminal(const SessionContext& session, int fd) {
  if (!session.output_terminal || session.pipe_dir.empty()) return false;
  struct stat out;
  if (::fstat(fd, &out) != 0 || !S_ISFIFO(out.st_mode)) return false;
  DIR* dir = ::opendir(session.pipe_dir.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (struct dirent* e = found ? nullptr : ::readdir(dir)) {
    struct stat st;
    found = ::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && st.st_dev == out.st_dev &&
            st.st_ino == out.st_ino;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

// Standard output and standard error are one file: the program's error
// output goes with its output (a ">&" redirection).
bool error_goes_with_output() { return same_file(1, 2); }

int run_dos(const Shell& shell, const std::string& path, const std::string& word,
            const std::string& tail) {
  DosRequest request;
  request.program = path;
  request.word = word;
  request.tail = tail;
  request.settings = shell.session.settings;
  request.variables =
      dos_environment(shell.dos_variables, shell.environment, request.settings.host_variables);
  request.dosbox = find_dosbox(shell.session);
  request.dosbox_named = shell.session.dosbox;
  request.drives = drive_roots();
  request.current_drive = current_drive_letter();
  request.preload = find_preload();
  request.run_base = shell.session.pipe_dir;
  request.pipe_dir = shell.session.pipe_dir;
  request.cache = shell.session.cache;
  if (request.run_base.empty()) request.run_base = "/tmp";
  request.window = !shell.session.invisible && ::isatty(shell.console_out) && shell.session.display;
  request.visible = !shell.session.invisible;
  request.merge_error = error_goes_with_output();
  request.screen_with_output = shell.session.screen_with_output;
  // A session without a keyboard gives the program its input from a file.
  request.input = ::isatty(0) ? -1 : 0;
  // A seen session's terminal, which zarvel gives it only in the
  // foreground, types into the program; DOSBox's window has its own.
  request.keyboard = ::isatty(0) && !shell.session.invisible && !request.window ? 0 : -1;
  request.output = 1;
  request.output_is_terminal = ::isatty(1) != 0 || goes_to_zarvels_terminal(shell.session, 1);
  request.screen = shell.console_err;
  return run_dos_request(request);
}

void run_batch_line(Shell& shell, const std::string& read) {
  size_t start = read.find_first_not_of(" \t");
  if (start == std::string::npos) return;
  if (read[start] == ':') return;  // a label, or a "::" comment
  bool hidden = read[start] == '@';
  // Shown as it was read, its leading blanks kept, where the batch file's
  // own output goes, as on DOS.
  std::string line = hidden ? read.substr(0, start) + read.substr(start + 1) : read;
  std::string expanded =
      expand_batch_line(line, shell.batches.back(), shell.errorlevel, shell.environment);
  if (shell.echo_on && !hidden && !is_blank_text(expanded))
    write_fd(1, "\r\n" + dos_cwd() + ">" + expanded + "\r\n");
  run_line(shell, expanded);
}

// Runs the batch at `depth` (and any batch that takes its place) to its end.
void run_batches(Shell& shell, size_t depth) {
  while (!shell.exiting && !interrupted() && shell.batches.size() >= depth) {
    Batch& batch = shell.batches[depth - 1];
    std::string line;
    BatchRead read = read_batch_line(batch.path, &batch.next, &line);
    if (read == BatchRead::kMissing) err_line(msg::batch_file_missing());
    if (read != BatchRead::kLine) break;
    run_batch_line(shell, line);
  }
  if (shell.batches.size() >= depth) shell.batches.resize(depth - 1);
}

// A command of a pipeline, in a child of its own.
int start_piped(Shell& shell, const Command& command, int in, int out) {
  pid_t pid = fork_processor();  // its siblings are its parent's to end
  if (pid != 0) return pid;
  if (in >= 0) ::dup2(in, 0);
  if (out >= 0) ::dup2(out, 1);
  std::string error;
  if (!apply_redirections(shell, command.redirections, &error)) {
    end_if_interrupted();  // a pipe that went with the signal is no error
    write_fd(shell.console_err, error + "\r\n");
    ::_exit(1);
  }
  // A batch file in a pipeline returns, as with CALL: its output is the
  // pipe's.
  run_simple(shell, command.text, true);
  end_if_interrupted();
  ::_exit(exit_status_of(shell.errorlevel));
}

void run_pipeline(Shell& shell, const std::vector<Command>& commands) {
  std::vector<int> pids;
  int in = -1;
  for (size_t i = 0; i < commands.size(); ++i) {
    int fds[2] = {-1, -1};
    bool last = i + 1 == commands.size();
    if (!last && ::pipe2(fds, O_CLOEXEC) != 0) {
      shell.errorlevel = fail_with(msg::cannot_make_pipe());
      break;
    }
    int pid = start_piped(shell, commands[i], in, fds[1]);
    if (pid > 0) note_child(pid, ChildKind::kProcessor);
    pids.push_back(pid);
    if (in >= 0) ::close(in);
    if (fds[1] >= 0) ::close(fds[1]);
    in = fds[0];
  }
  if (in >= 0) ::close(in);
  for (int pid : pids) {
    int rc = pid > 0 ? wait_for(pid) : kExitCannotRun;
    shell.errorlevel = rc;  // the last command's code stays
  }
}

}  // namespace

void run_simple(Shell& shell, const std::string& text, bool call) {
  if (interrupted()) return;
  std::string word, tail;
  split_command(text, &word, &tail);
  if (word.empty()) return;
  // A CALL of itself without end, or IFs nested without end, run out of
  // room as they do on DOS, instead of the processor's stack.
  if (shell.depth >= kMaxNesting) {
    err_line(msg::out_of_memory());
    shell.errorlevel = 1;
    shell.exiting = true;
    return;
  }
  Nesting nesting(shell);
  // "D:" alone makes D: the current drive.
  if (word.size() == 2 && word[1] == ':' && std::isalpha(static_cast<unsigned char>(word[0])) &&
      is_blank_text(tail)) {
    if (!change_drive(static_cast<char>(std::toupper(static_cast<unsigned char>(word[0]))))) {
      err_line(msg::invalid_drive());
      shell.errorlevel = 1;
    }
    return;
  }
  if (const InternalCommand* command = find_internal_command(word)) {
    run_internal(shell, *command, tail);
    return;
  }
  std::string path;
  switch (find_command(word, env_value(shell.environment, "PATH"), shell.session.host_path, &path)) {
    case CommandKind::kBatch:
      run_batch(shell, path, word, tail, call);
      return;
    case CommandKind::kDos:
      shell.errorlevel = run_dos(shell, path, word, tail);
      return;
    case CommandKind::kHost:
      run_host(shell, path, word, tail);
      return;
    case CommandKind::kNotFound:
      err_line(msg::bad_command());
      shell.errorlevel = kExitNotFound;
      return;
  }
}

void run_line(Shell& shell, const std::string& line) {
  std::vector<Command> commands;
  std::string error;
  if (!parse_line(line, &commands, &error)) {
    err_line(error);
    shell.errorlevel = 1;
    return;
  }
  if (commands.size() > 1) {
    run_pipeline(shell, commands);
    return;
  }
  SavedHandles saved;
  if (shell.ctty_nul) drop_console(shell);
  if (!apply_redirections(shell, commands[0].redirections, &error)) {
    end_if_interrupted();
    err_line(error);
    shell.errorlevel = 1;
    return;
  }
  // A batch file started with its output redirected returns, as with
  // CALL, so that the redirection means something (and a batch file run
  // by zarvel gets its exit code back); started plainly, it takes the
  // place of the one that started it, as in DOS.
  run_simple(shell, commands[0].text, !commands[0].redirections.empty());
}

void run_batch(Shell& shell, const std::string& path, const std::string& name,
               const std::string& args, bool call) {
  Batch batch;
  // Named as found, it would be lost by the first CD.
  batch.path = real_path(path);
  if (batch.path.empty() || !is_regular(batch.path)) {
    shell.errorlevel = fail_with(msg::batch_file_missing());
    return;
  }
  batch.params = split_batch_args(args);
  batch.tail = args;
  batch.params.insert(batch.params.begin(), name);
  if (!call && !shell.batches.empty()) {
    shell.batches.back() = batch;  // the running loop goes on with it
    ++shell.chains;
    return;
  }
  // A called batch file starts with its caller's echo state and gives it
  // back when it ends.
  bool echo_on = shell.echo_on;
  shell.batches.push_back(batch);
  run_batches(shell, shell.batches.size());
  if (call) shell.echo_on = echo_on;
}
