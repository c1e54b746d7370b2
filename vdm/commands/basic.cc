// ECHO, REM, SET, PATH, VER, CD, TYPE, CLS and PAUSE.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/hostpath.h"
#include "vdm/commands/commands.h"
#include "vdm/dosfiles.h"
#include "vdm/messages.h"
#include "vdm/output.h"
#include "vdm/text.h"

extern char** environ;

namespace {

const char kVersion[] = "Zarvel DOS session [Version 0.1.0]";

int show_variables(const std::string& prefix) {
  bool any = false;
  for (char** e = environ; *e != nullptr; ++e) {
    if (strncasecmp(*e, prefix.c_str(), prefix.size()) != 0) continue;
    out_line(*e);
    any = true;
  }
  if (any || prefix.empty()) return 0;
  return fail_with(msg::variable_not_defined(prefix));
}

// Removes every spelling of the name, so that one remains.
void unset_any_case(const std::string& name) {
  for (char** e = environ; *e != nullptr;) {
    const char* sep = std::strchr(*e, '=');
    std::string existing(*e, sep ? static_cast<size_t>(sep - *e) : std::strlen(*e));
    if (strcasecmp(existing.c_str(), name.c_str()) == 0) {
      ::unsetenv(existing.c_str());
      e = environ;
    } else {
      ++e;
    }
  }
}

}  // namespace

int do_echo(Shell& shell, const std::string& tail) {
  std::string arg = trim_blanks(tail);
  if (tail.empty() || (arg.empty() && tail[0] != '.' && tail[0] != ':')) {
    out_line(shell.echo_on ? "ECHO is on." : "ECHO is off.");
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
  std::string arg = trim_blanks(tail);
  size_t eq = arg.find('=');
  if (eq == std::string::npos) return show_variables(arg);
  std::string name = to_upper(trim_blanks(arg.substr(0, eq)));
  std::string value = arg.substr(eq + 1);
  if (name.empty()) return fail_with(msg::syntax_error());
  unset_any_case(name);
  if (!value.empty()) ::setenv(name.c_str(), value.c_str(), 1);
  note_dos_variable(shell, name, !value.empty());
  return 0;
}

int do_path(Shell& shell, const std::string& tail) {
  std::string arg = trim_blanks(tail);
  if (arg.empty()) {
    bool found;
    std::string path = lookup_env("PATH", &found);
    out_line(found ? "PATH=" + path : "No Path");
    return 0;
  }
  if (arg == ";") {
    ::unsetenv("PATH");
    note_dos_variable(shell, "PATH", false);
    return 0;
  }
  ::setenv("PATH", arg.c_str(), 1);
  note_dos_variable(shell, "PATH", true);
  return 0;
}

int do_ver(Shell&, const std::string&) {
  out_line("");
  out_line(kVersion);
  out_line("");
  return 0;
}

int do_cd(Shell&, const std::string& tail) {
  std::string arg = trim_blanks(tail);
  // "CD" alone, or a drive alone, tells the current directory.
  if (arg.empty() || (arg.size() == 2 && arg[1] == ':')) {
    out_line(dos_cwd());
    return 0;
  }
  // "CD \" (and "CD C:\") is the root.
  std::string path = host_path(arg);
  if (::chdir(path.empty() ? "/" : path.c_str()) != 0) return fail_with(msg::invalid_directory());
  return 0;
}

int do_type(Shell&, const std::string& tail) {
  std::string arg = trim_blanks(tail);
  if (arg.empty()) return fail_with(msg::required_parameter_missing());
  int fd = ::open(find_dos_file(arg).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail_with(msg::file_not_found(arg));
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
  do {
    n = ::read(0, &c, 1);
  } while (n < 0 && errno == EINTR);
  out_line("");
  return 0;
}
