// zarvel-vdm: the DOS session's command processor. "zarvel-vdm /c LINE"
// carries out one command line (a batch file's name runs that batch) and
// exits with its exit code.
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/hostpath.h"
#include "vdm/base/output.h"
#include "vdm/base/text.h"
#include "vdm/dosbox/pool.h"
#include "vdm/run/interrupt.h"
#include "vdm/run/lookup.h"
#include "vdm/run/processor.h"
#include "vdm/run/program.h"
#include "vdm/state/drives.h"
#include "vdm/state/settings.h"
#include "vdm/state/shell.h"

namespace {

const char kUsage[] = "Usage: zarvel-vdm /c command | --engines | --stop-engines";

// Two search paths, kept apart: the host's, which zarvel-vdm keeps for
// host programs and DOSBox, and the DOS PATH, which PATH and SET show and
// change, from the DOS setting DOS_PATH or empty.
void start_search_paths(Shell& shell) {
  const char* host = ::getenv("PATH");
  shell.session.host_path = host != nullptr ? host : "/usr/bin:/bin";
  const std::string& dos_path = shell.session.settings.dos_path;
  shell.environment = starting_environment(dos_path);
  if (!dos_path.empty()) note_dos_variable(shell, "PATH", true);
}

bool is_batch_file(const std::string& host) {
  struct stat st;
  return host.size() > 4 && strcasecmp(host.c_str() + host.size() - 4, ".bat") == 0 &&
         ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// zarvel hands over its batch file's host path as it is, whatever bytes
// it holds (blanks, quotes, backslashes): that path is the batch, before
// any DOS name is read into it.
std::string host_batch_file(const std::string& line) {
  if (!is_batch_file(line)) return "";
  std::string real = real_path(line);
  return real.empty() ? line : real;
}

bool names_batch_file(const std::string& line, std::string* path) {
  std::string host = dos_to_host(line);
  if (!is_batch_file(host)) return false;
  *path = host;
  return true;
}

// DOS_AUTOEXEC names a batch file that runs first, as a DOS session's
// AUTOEXEC.BAT does: what it sets holds for the command; what it writes
// goes to the session's screen, not into the command's output.
void run_autoexec(Shell& shell) {
  const std::string& name = shell.session.settings.autoexec;
  if (name.empty()) return;
  std::string path = dos_to_host(name);
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    err_line("zarvel-vdm: DOS_AUTOEXEC " + name + ": no such batch file");
    return;
  }
  int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  ::dup2(2, 1);
  bool echo = shell.echo_on;
  run_batch(shell, path, name, "", true);
  shell.echo_on = echo;
  shell.errorlevel = 0;
  shell.exiting = false;
  if (out >= 0) {
    ::dup2(out, 1);
    ::close(out);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc >= 2 && std::strcmp(argv[1], "--engine-keeper") == 0)
    return engine_keeper_main(argc, argv);
  if (argc == 2 && std::strcmp(argv[1], "--engines") == 0) return list_engines();
  if (argc == 2 && std::strcmp(argv[1], "--stop-engines") == 0) return stop_engines();
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    // Asked for, the usage is the answer: on standard output, with 0.
    bool written = out_line(kUsage) &&
                   out_line(
                       "Carries out one DOS command line, as COMMAND /C does; "
                       "see zarvel-vdm(1).") &&
                   out_line("  --engines       list the user's warm DOSBox engines") &&
                   out_line("  --stop-engines  end them all") && out_line("  --help, --version");
    return written ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
    return out_line(std::string("zarvel-vdm ") + ZARVEL_VERSION) ? 0 : 1;
  if (argc < 2 || strcasecmp(argv[1], "/c") != 0) {
    err_line(kUsage);
    return 1;
  }
  // A reader that goes away is a write error for the session, not its end.
  ::signal(SIGPIPE, SIG_IGN);
  start_signal_loop();
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += ' ';
    line += argv[i];
  }
  std::string session_settings = lookup_env("ZARVEL_DOS_SETTINGS");
  if (!check_session_settings(session_settings)) return kExitNoCode;
  std::string batch = host_batch_file(line);
  std::string settings = settings_with_environment(session_settings);
  ::setenv("ZARVEL_DOS_SETTINGS", settings.c_str(), 1);
  Shell shell;
  shell.session.settings = parse_dos_settings(settings);
  init_drives(shell.session.settings);
  shell.session.pipe_dir = lookup_env("ZARVEL_PIPE_DIR");
  shell.session.dosbox = lookup_env("ZARVEL_DOSBOX");
  shell.session.cache = users_cache();
  shell.session.invisible = !lookup_env("ZARVEL_INVISIBLE").empty();
  shell.session.display = !lookup_env("DISPLAY").empty();
  shell.session.screen_with_output = !lookup_env("ZARVEL_SCREEN_WITH_OUTPUT").empty();
  shell.session.output_terminal = !lookup_env("ZARVEL_OUTPUT_TERMINAL").empty();
  start_search_paths(shell);
  shell.console_in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  shell.console_out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  shell.console_err = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (shell.console_in < 0) shell.console_in = 0;
  if (shell.console_out < 0) shell.console_out = 1;
  if (shell.console_err < 0) shell.console_err = 2;
  run_autoexec(shell);
  end_if_interrupted();  // asked to stop while it started: no line runs
  if (!batch.empty() || names_batch_file(line, &batch))
    run_batch(shell, batch, line, "", false);
  else
    run_line(shell, line);
  end_if_interrupted();
  return exit_status_of(shell.errorlevel);
}
