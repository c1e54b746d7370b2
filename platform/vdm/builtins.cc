// The internal commands other than DIR.
#include "platform/vdm/builtins.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/hostpath.h"
#include "platform/vdm/dosfiles.h"
#include "platform/vdm/expand.h"
#include "platform/vdm/line.h"
#include "platform/vdm/output.h"

// Declared by hand for SET, which walks this array to list variables and to find every spelling of
// a name.
extern char** environ;

namespace {

const char kVersion[] = "Zarvel DOS session [Version 0.1.0]";

// Splits the first blank-separated word off `text`.
std::string take_word(std::string* text) {
  // For " exist a.txt dir" the word is "exist" and " a.txt dir" stays in `text`, leading blank
  // included. Blank text gives an empty word and leaves `text` empty, which callers test for.
  std::string rest = trim_blanks(*text);
  size_t end = rest.find_first_of(" \t");
  std::string word = rest.substr(0, end);
  *text = end == std::string::npos ? "" : rest.substr(end);
  return word;
}

// The tail still holds the character right after ECHO, and that character matters: " " shows the
// state, "." prints an empty line, and " off" is recognised only after trimming. A failed write is
// the one case that returns 1.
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

// Lists the entries that begin with `prefix` in any case, so SET pa shows PATH as well. An empty
// prefix compares zero characters and so matches every entry.
int show_variables(const std::string& prefix) {
  bool any = false;
  for (char** e = environ; *e != nullptr; ++e) {
    if (strncasecmp(*e, prefix.c_str(), prefix.size()) != 0) continue;
    out_line(*e);
    any = true;
  }
  if (any || prefix.empty()) return 0;
  err_line("Environment variable " + prefix + " not defined");
  return 1;
}

// Without a '=' this only lists variables. "SET x = 1" stores " 1" under X: the name is trimmed
// and upper-cased, while blanks after the '=' belong to the value. An empty value deletes the
// variable.
int do_set(Shell& shell, const std::string& tail) {
  std::string arg = trim_blanks(tail);
  size_t eq = arg.find('=');
  if (eq == std::string::npos) return show_variables(arg);
  std::string name = to_upper(trim_blanks(arg.substr(0, eq)));
  std::string value = arg.substr(eq + 1);
  if (name.empty()) {
    err_line("Syntax error");
    return 1;
  }
  bool found;
  lookup_env(name, &found);
  // Remove every spelling of the name, so that one remains.
  for (char** e = environ; found && *e != nullptr;) {
    const char* sep = std::strchr(*e, '=');
    std::string existing(*e, sep ? static_cast<size_t>(sep - *e) : std::strlen(*e));
    if (strcasecmp(existing.c_str(), name.c_str()) == 0) {
      ::unsetenv(existing.c_str());
      // unsetenv rearranges the array behind `environ`, so the scan starts again from its head
      // instead of stepping on.
      e = environ;
    } else {
      ++e;
    }
  }
  if (!value.empty()) ::setenv(name.c_str(), value.c_str(), 1);
  // The session's list of DOS variables has to follow the environment, for a removal as much as
  // for a new value.
  note_dos_variable(shell, name, !value.empty());
  return 0;
}

// PATH alone prints the value, a lone ";" removes the variable, and other text replaces the whole
// value. Both changes are also recorded through note_dos_variable.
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
  // An empty host path means the root here; chdir would refuse an empty string.
  if (::chdir(path.empty() ? "/" : path.c_str()) != 0) {
    err_line("Invalid directory");
    return 1;
  }
  return 0;
}

int do_type(Shell&, const std::string& tail) {
  std::string arg = trim_blanks(tail);
  if (arg.empty()) {
    err_line("Required parameter missing");
    return 1;
  }
  int fd = ::open(find_dos_file(arg).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err_line("File not found - " + arg);
    return 1;
  }
  // Only a read fault gets a message of its own, but an end other than kDone makes TYPE return 1.
  CopyEnd end = copy_fd(fd, 1);
  ::close(fd);
  if (end == CopyEnd::kReadFailed) err_line("Read fault reading " + arg);
  return end == CopyEnd::kDone ? 0 : 1;
}

int do_cls(Shell&, const std::string&) {
  // The escape codes go to a terminal only, so a redirected CLS puts no control bytes into the
  // file.
  if (::isatty(1)) write_fd(1, "\x1b[2J\x1b[H");
  return 0;
}

int do_pause(Shell&, const std::string&) {
  write_fd(1, "Press any key to continue . . .");
  char c;
  ssize_t n;
  // A read interrupted by a signal is repeated. End of input and other errors end the wait, so
  // PAUSE does not hang when standard input has run out.
  do {
    n = ::read(0, &c, 1);
  } while (n < 0 && errno == EINTR);
  out_line("");
  return 0;
}

int do_exit(Shell& shell, const std::string& tail) {
  std::string arg = trim_blanks(tail);
  // EXIT alone keeps the current errorlevel. Text that does not start with a number counts as 0,
  // which is what atoi gives.
  if (!arg.empty()) shell.errorlevel = std::atoi(arg.c_str());
  shell.exiting = true;
  return 0;
}

bool exists(const std::string& name) {
  // A pattern exists when it matches at least one file. A plain name is tested with access, which
  // accepts directories too.
  if (has_wildcards(name)) return !match_dos_files(name).empty();
  return ::access(find_dos_file(name).c_str(), F_OK) == 0;
}

// The condition of an IF: consumes it from `text`; false on bad syntax.
bool if_condition(Shell& shell, std::string* text, bool* holds) {
  // Parsing works on a copy, so `*text` changes only on success and then holds just the command.
  // For "a==b dir" the sides are "a" and "b", and " dir" is left.
  std::string rest = *text;
  std::string word = take_word(&rest);
  if (strcasecmp(word.c_str(), "errorlevel") == 0) {
    std::string n = take_word(&rest);
    // Digits only: a missing number or "-1" is bad syntax. The test that follows is "at least", so
    // with an errorlevel of 3 both ERRORLEVEL 2 and ERRORLEVEL 3 hold.
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) return false;
    *holds = shell.errorlevel >= std::atoi(n.c_str());
  } else if (strcasecmp(word.c_str(), "exist") == 0) {
    std::string name = take_word(&rest);
    if (name.empty()) return false;
    *holds = exists(name);
  } else {
    // string1==string2, blanks allowed around the "==".
    std::string all = trim_blanks(*text);
    size_t eq = all.find("==");
    if (eq == std::string::npos || eq == 0) return false;
    std::string left = trim_blanks(all.substr(0, eq));
    rest = all.substr(eq + 2);
    std::string right = take_word(&rest);
    // The left side must be a single word, so "a b==c" is refused. The comparison after this is
    // case-sensitive, unlike the keywords.
    if (right.empty() || left.find_first_of(" \t") != std::string::npos) return false;
    *holds = left == right;
  }
  *text = rest;
  return true;
}

int do_if(Shell& shell, const std::string& tail) {
  std::string rest = tail;
  // The first word is taken from a copy, because it belongs to the condition unless it is NOT.
  std::string peek = rest;
  bool negate = strcasecmp(take_word(&peek).c_str(), "not") == 0;
  if (negate) rest = peek;
  bool holds = false;
  // A condition with no command after it is an error even when the condition does not hold.
  if (!if_condition(shell, &rest, &holds) || is_blank_text(rest)) {
    err_line("Syntax error");
    shell.errorlevel = 1;
    return 1;
  }
  // NOT flips the result: the command runs when exactly one of `holds` and `negate` is true.
  if (holds != negate) run_simple(shell, rest);
  return 0;
}

// Searches the innermost batch from its first line, so a jump can go backward as well as forward,
// and the first of two equal labels wins. Outside a batch GOTO does nothing.
int do_goto(Shell& shell, const std::string& tail) {
  if (shell.batches.empty()) return 0;
  std::string label = tail;
  label = trim_blanks(label);
  if (!label.empty() && label[0] == ':') label.erase(0, 1);
  label = take_word(&label);
  Batch& batch = shell.batches.back();
  for (size_t i = 0; i < batch.lines.size(); ++i) {
    std::string line = trim_blanks(batch.lines[i]);
    // A lone ":" and lines starting with "::" are not labels.
    if (line.size() < 2 || line[0] != ':' || line[1] == ':') continue;
    std::string name = line.substr(1);
    if (strcasecmp(take_word(&name).c_str(), label.c_str()) == 0) {
      // With the label at index 4, `next` becomes 5, the line after it.
      batch.next = i + 1;
      return 0;
    }
  }
  err_line("Label not found");
  shell.errorlevel = 1;
  // After this, `batch` refers to a removed element and must not be used.
  shell.batches.pop_back();  // the batch file ends here
  return 1;
}

int do_call(Shell& shell, const std::string& tail) {
  // The last argument asks for a batch file to return to its caller. CALL with nothing after it
  // succeeds without running anything.
  if (!is_blank_text(tail)) run_simple(shell, tail, true);
  return 0;
}

int do_shift(Shell& shell, const std::string&) {
  // Only the count of the innermost batch moves; its arguments are not touched here.
  if (!shell.batches.empty()) ++shell.batches.back().shift;
  return 0;
}

// Synonyms such as CD and CHDIR share a handler. A handler whose last column is false has to
// report failure through its return value, since that value becomes the exit code.
const Builtin kBuiltins[] = {
    {"CALL", do_call, true},  {"CD", do_cd, false},        {"CHDIR", do_cd, false},
    {"CLS", do_cls, false},   {"DIR", builtin_dir, false}, {"ECHO", do_echo, false},
    {"EXIT", do_exit, true},  {"GOTO", do_goto, true},     {"IF", do_if, true},
    {"PATH", do_path, false}, {"PAUSE", do_pause, false},  {"REM", do_rem, false},
    {"SET", do_set, false},   {"SHIFT", do_shift, true},   {"TYPE", do_type, false},
    {"VER", do_ver, false},
};

}  // namespace

// Keeps each name at most once, and does nothing when the list already agrees. The comparison is
// exact, so names must come in upper case, as do_set and do_path pass them.
void note_dos_variable(Shell& shell, const std::string& name, bool set) {
  std::vector<std::string>& names = shell.dos_variables;
  auto it = std::find(names.begin(), names.end(), name);
  if (set && it == names.end()) names.push_back(name);
  if (!set && it != names.end()) names.erase(it);
}

// Searches this file's table first, then the file commands. The pointer refers to a static table,
// so it stays valid and is not freed.
const Builtin* find_builtin(const std::string& name) {
  for (const Builtin& b : kBuiltins) {
    if (strcasecmp(b.name, name.c_str()) == 0) return &b;
  }
  for (size_t i = 0; i < kFileBuiltinCount; ++i) {
    if (strcasecmp(kFileBuiltins[i].name, name.c_str()) == 0) return &kFileBuiltins[i];
  }
  return nullptr;
}
