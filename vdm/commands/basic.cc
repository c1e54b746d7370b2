// ECHO, REM, SET, PATH, VER, CD, TYPE, CLS, PAUSE, and the commands of
// AUTOEXEC-style files: PROMPT, BREAK, VERIFY, CTTY, VOL, TRUENAME.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"
#include "platform/hostpath.h"
#include "vdm/base/messages.h"
#include "vdm/base/output.h"
#include "vdm/base/text.h"
#include "vdm/commands/commands.h"
#include "vdm/console/terminal.h"
#include "vdm/state/dosfiles.h"
#include "vdm/state/drives.h"
#include "vdm/state/settings.h"


namespace {

const char kVersion[] = "Zarvel DOS session [Version 0.1.0]";

// The DOS environment: what the session set, and the host variables the
// settings pass (DOS_HOST_VARIABLES), as DOS programs get them; the rest
// of the host's are the host's.
bool in_dos_environment(const Shell& shell, const std::vector<std::string>& passed,
                       const std::string& name) {
  auto same = [&](const std::string& n) { return strcasecmp(n.c_str(), name.c_str()) == 0; };
  return std::any_of(shell.dos_variables.begin(), shell.dos_variables.end(), same) ||
         std::any_of(passed.begin(), passed.end(), same);
}

int show_variables(const Shell& shell, const std::string& prefix) {
  const std::vector<std::string>& passed = shell.session.settings.host_variables;
  bool any = false;
  for (const std::string& entry : shell.environment) {
    if (strncasecmp(entry.c_str(), prefix.c_str(), prefix.size()) != 0 ||
        !is_dos_variable(entry.c_str()))
      continue;
    // DOS keeps names in upper case.
    size_t name = entry.find('=');
    if (!in_dos_environment(shell, passed, entry.substr(0, name))) continue;
    out_line(to_upper(entry.substr(0, name)) + entry.substr(name));
    any = true;
  }
  if (any || prefix.empty()) return 0;
  return fail_with(msg::variable_not_defined(prefix));
}

}  // namespace

int do_echo(Shell& shell, const std::string& tail) {
  std::string arg = trim_blanks(tail);
  if (tail.empty() || (arg.empty() && tail[0] != '.' && tail[0] != ':')) {
    out_line(shell.echo_on ? "ECHO is on" : "ECHO is off");
    return 0;
  }
  if (strcasecmp(arg.c_str(), "off") == 0) {
    shell.echo_on = false;
    return 0;
  }
  if (strcasecmp(arg.c_str(), "on") == 0) {
    shell.echo_on = true;
    return 0;
  }
  // The one character after ECHO separates; everything else is the text.
  return out_line(tail.substr(1)) ? 0 : 1;
}

int do_rem(Shell&, const std::string&) { return 0; }

int do_set(Shell& shell, const std::string& tail) {
  // Blanks around the '=' belong to the name and the value, as in DOS:
  // "SET A=x " sets "x ", "SET B =y" the variable "B ".
  size_t begin = tail.find_first_not_of(" \t");
  std::string arg = begin == std::string::npos ? "" : tail.substr(begin);
  size_t eq = arg.find('=');
  if (eq == std::string::npos) return show_variables(shell, trim_blanks(arg));
  std::string name = to_upper(arg.substr(0, eq));
  std::string value = arg.substr(eq + 1);
  if (name.empty()) return fail_with(msg::syntax_error());
  env_set(&shell.environment, name, value);
  note_dos_variable(shell, name, !value.empty());
  return 0;
}

int do_path(Shell& shell, const std::string& tail) {
  std::string arg = trim_blanks(tail);
  // "PATH=C:\BIN": the '=' only ends the command's name.
  if (!arg.empty() && arg[0] == '=') arg = trim_blanks(arg.substr(1));
  if (arg.empty()) {
    bool found;
    std::string path = env_value(shell.environment, "PATH", &found);
    out_line(found ? "PATH=" + path : "No Path");
    return 0;
  }
  if (arg == ";") {
    env_set(&shell.environment, "PATH", "");
    note_dos_variable(shell, "PATH", false);
    return 0;
  }
  env_set(&shell.environment, "PATH", arg);
  note_dos_variable(shell, "PATH", true);
  return 0;
}

int do_ver(Shell& shell, const std::string&) {
  // The DOS version that DOS programs are told, when a setting names one.
  const DosSettings& settings = shell.session.settings;
  std::string version = kVersion;
  if (settings.version_major > 0) {
    char dos[40];
    std::snprintf(dos, sizeof dos, ", DOS %d.%02d", settings.version_major, settings.version_minor);
    version += dos;
  } else {
    version += ", DOS 5.00";  // DOSBox's own
  }
  out_line("");
  out_line(version);
  out_line("");
  return 0;
}

int do_cd(Shell&, const std::string& tail) {
  std::string arg = trim_blanks(tail);
  if (!names_a_drive(arg)) return fail_with(msg::invalid_drive());
  // "CD" alone tells the current directory, "CD D:" D:'s.
  if (arg.empty()) return out_line(dos_cwd()) ? 0 : 1;
  bool drive = arg.size() >= 2 && arg[1] == ':';
  char letter = drive ? static_cast<char>(std::toupper(static_cast<unsigned char>(arg[0])))
                      : current_drive_letter();
  if (drive && arg.size() == 2) return out_line(dos_current_dir(letter)) ? 0 : 1;
  // "CD D:\SUB" sets D:'s directory and stays on the current drive; a
  // name above a drive's root is no directory.
  std::string path = dos_to_host(arg);
  if (path.empty() || !set_drive_dir(letter, path)) return fail_with(msg::invalid_directory());
  return 0;
}

int do_type(Shell&, const std::string& tail) {
  std::string arg = trim_blanks(tail);
  if (arg.empty()) return fail_with(msg::required_parameter_missing());
  int fd = ::open(find_dos_file(arg).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail_with(msg::file_not_found(arg));
  // Every byte, a Ctrl-Z too: zarvel type file > copy gives the file.
  CopyEnd end = copy_fd(fd, 1);
  ::close(fd);
  if (end == CopyEnd::kReadFailed) err_line(msg::read_fault(arg));
  return end == CopyEnd::kDone ? 0 : 1;
}

int do_cls(Shell&, const std::string&) {
  if (::isatty(1)) write_fd(1, "\x1b[2J\x1b[H");
  return 0;
}

int do_pause(Shell&, const std::string&) {
  write_fd(1, "Press any key to continue . . .");
  char c;
  ssize_t n;
  // At a terminal, any key: it goes on at one, not at the end of a line.
  RawKeyboard key(::isatty(0) ? 0 : -1, true);
  do {
    n = ::read(0, &c, 1);
  } while (n < 0 && errno == EINTR);
  out_line("");
  return 0;
}

int do_prompt(Shell& shell, const std::string& tail) {
  std::string text = trim_blanks(tail);
  if (!text.empty() && text[0] == '=') text = text.substr(1);
  return do_set(shell, " PROMPT=" + text);
}

namespace {

// BREAK and VERIFY: accepted, and told; a session has nothing to switch.
int on_off(const char* name, bool* state, const std::string& tail) {
  std::string arg = trim_blanks(tail);
  if (arg.empty()) {
    out_line(std::string(name) + (*state ? " is on" : " is off"));
    return 0;
  }
  if (strcasecmp(arg.c_str(), "on") == 0)
    *state = true;
  else if (strcasecmp(arg.c_str(), "off") == 0)
    *state = false;
  else
    return fail_with("Must specify ON or OFF");
  return 0;
}

bool break_on = false;
bool verify_on = false;

}  // namespace

int do_break(Shell&, const std::string& tail) { return on_off("BREAK", &break_on, tail); }

int do_verify(Shell&, const std::string& tail) { return on_off("VERIFY", &verify_on, tail); }

int do_ctty(Shell& shell, const std::string& tail) {
  std::string device = to_upper(trim_blanks(tail));
  if (!device.empty() && device.back() == ':') device.pop_back();
  if (device == "NUL") {
    shell.ctty_nul = true;
  } else if (device == "CON" || device == "AUX" || device == "COM1") {
    shell.ctty_nul = false;
  } else {
    return fail_with(device.empty() ? msg::required_parameter_missing() : "Invalid device");
  }
  return 0;
}

int do_vol(Shell&, const std::string&) {
  out_line("");
  out_line(" Volume in drive C has no label");
  return 0;
}

int do_truename(Shell&, const std::string& tail) {
  std::string arg = trim_blanks(tail);
  std::string cwd = dos_cwd();
  if (arg.empty()) return out_line(cwd) ? 0 : 1;
  std::string path = find_dos_file(arg);
  std::string full = real_path(path);
  if (full.empty()) {
    char buf[4096];
    full = path[0] == '/' ? path : std::string(::getcwd(buf, sizeof buf) ? buf : "/") + "/" + path;
  }
  return out_line(host_to_dos(full)) ? 0 : 1;
}
