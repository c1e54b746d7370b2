// IF, GOTO, CALL, SHIFT and EXIT: the commands that steer a batch file.
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "vdm/base/messages.h"
#include "vdm/base/text.h"
#include "vdm/commands/commands.h"
#include "vdm/read/batchlines.h"
#include "vdm/run/processor.h"
#include "vdm/state/dosfiles.h"

namespace {

// Splits the first blank-separated word off `text`.
std::string take_word(std::string* text) {
  std::string rest = trim_blanks(*text);
  size_t end = rest.find_first_of(" \t");
  std::string word = rest.substr(0, end);
  *text = end == std::string::npos ? "" : rest.substr(end);
  return word;
}

// The condition of an IF: consumes it from `text`; false on bad syntax.
// Drops the blanks and '=' signs in front of `text`: DOS reads
// "IF ERRORLEVEL == 3" as "IF ERRORLEVEL 3".
std::string skip_separators(const std::string& text) {
  size_t at = text.find_first_not_of(" \t=");
  return at == std::string::npos ? "" : text.substr(at);
}

// A word of IF's as DOS reads it: up to a blank or an '='; quotes do not
// group.
std::string take_if_word(std::string* text) {
  size_t begin = text->find_first_not_of(" \t");
  if (begin == std::string::npos) {
    text->clear();
    return "";
  }
  size_t end = text->find_first_of(" \t=", begin);
  std::string word =
      text->substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  *text = end == std::string::npos ? "" : text->substr(end);
  return word;
}

bool if_condition(Shell& shell, std::string* text, bool* holds) {
  std::string rest = *text;
  std::string word = take_word(&rest);
  if (strcasecmp(word.c_str(), "errorlevel") == 0) {
    rest = skip_separators(rest);
    std::string n = take_word(&rest);
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) return false;
    *holds = shell.errorlevel >= std::atoi(n.c_str());
  } else if (strcasecmp(word.c_str(), "exist") == 0) {
    std::string name = take_word(&rest);
    if (name.empty()) return false;
    *holds = dos_exists(name);
  } else {
    // string1==string2 as DOS reads it: the first word, then whatever
    // stands before the "==", then the word after it.
    rest = *text;
    std::string left = take_if_word(&rest);
    size_t eq = rest.find("==");
    if (left.empty() || eq == std::string::npos) return false;
    rest = rest.substr(eq + 2);
    std::string right = take_if_word(&rest);
    if (right.empty()) return false;
    *holds = left == right;
  }
  *text = rest;
  return true;
}

}  // namespace

int do_if(Shell& shell, const std::string& tail) {
  std::string rest = tail;
  std::string peek = rest;
  bool negate = strcasecmp(take_word(&peek).c_str(), "not") == 0;
  if (negate) rest = peek;
  bool holds = false;
  if (!if_condition(shell, &rest, &holds) || is_blank_text(rest)) {
    shell.errorlevel = fail_with(msg::syntax_error());
    return 1;
  }
  if (holds != negate) run_simple(shell, rest);
  return 0;
}

namespace {

bool is_set_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '='; }

// What follows the separators DOS allows anywhere in FOR's syntax.
std::string after_separators(const std::string& text) {
  size_t start = text.find_first_not_of(" \t,;=");
  return start == std::string::npos ? "" : text.substr(start);
}

// The next word of FOR's syntax, which a separator or '(' ends.
std::string next_for_word(std::string* rest) {
  *rest = after_separators(*rest);
  size_t end = rest->find_first_of(" \t,;=(");
  std::string word = rest->substr(0, end);
  *rest = end == std::string::npos ? "" : rest->substr(end);
  return word;
}

// FOR's parts: %v IN (set) DO command, with blanks, tabs, ',', ';' or
// '=' between them. False on bad syntax.
bool parse_for(const std::string& tail, char* var, std::string* set, std::string* command) {
  std::string rest = after_separators(tail);
  if (rest.size() < 2 || rest[0] != '%' || is_set_separator(rest[1])) return false;
  *var = rest[1];
  rest = rest.substr(2);
  if (strcasecmp(next_for_word(&rest).c_str(), "in") != 0) return false;
  rest = after_separators(rest);
  size_t close = rest.find(')');
  if (rest.empty() || rest[0] != '(' || close == std::string::npos) return false;
  *set = rest.substr(1, close - 1);
  rest = rest.substr(close + 1);
  if (strcasecmp(next_for_word(&rest).c_str(), "do") != 0) return false;
  *command = trim_blanks(after_separators(rest));
  return !command->empty();
}

// The members of a FOR's set: a member with * or ? stands for the files it
// matches (with the directory it names, as typed), any other for itself.
std::vector<std::string> for_members(const std::string& set) {
  std::vector<std::string> members;
  std::string word;
  auto take = [&] {
    if (word.empty()) return;
    if (!has_wildcards(word)) {
      members.push_back(word);
    } else {
      size_t sep = word.find_last_of("\\/:");
      std::string prefix = sep == std::string::npos ? "" : word.substr(0, sep + 1);
      for (const std::string& path : match_dos_files(word))
        members.push_back(prefix + path.substr(path.rfind('/') + 1));
    }
    word.clear();
  };
  for (char c : set) {
    if (is_set_separator(c))
      take();
    else
      word += c;
  }
  take();
  return members;
}

std::string with_value(const std::string& command, char var, const std::string& value) {
  std::string out;
  for (size_t i = 0; i < command.size(); ++i) {
    if (command[i] == '%' && i + 1 < command.size() && command[i + 1] == var) {
      out += value;
      ++i;
    } else {
      out += command[i];
    }
  }
  return out;
}

struct InFor {
  explicit InFor(Shell& shell) : shell_(shell) { shell_.in_for = true; }
  ~InFor() { shell_.in_for = false; }
  InFor(const InFor&) = delete;
  InFor& operator=(const InFor&) = delete;
  Shell& shell_;
};

}  // namespace

int do_for(Shell& shell, const std::string& tail) {
  if (shell.in_for) {
    shell.errorlevel = fail_with(msg::for_cannot_be_nested());
    return 1;
  }
  char var;
  std::string set, command;
  if (!parse_for(tail, &var, &set, &command)) {
    shell.errorlevel = fail_with(msg::syntax_error());
    return 1;
  }
  InFor in_for(shell);
  unsigned chains = shell.chains;
  for (const std::string& member : for_members(set)) {
    run_simple(shell, with_value(command, var, member));
    // A batch file started without CALL took the running one's place: the
    // FOR was in the batch file that is gone.
    if (shell.exiting || shell.chains != chains) break;
  }
  return 0;
}

int do_goto(Shell& shell, const std::string& tail) {
  if (shell.batches.empty()) return 0;
  std::string label = trim_blanks(tail);
  if (!label.empty() && label[0] == ':') label.erase(0, 1);
  label = take_word(&label);
  Batch& batch = shell.batches.back();
  long long at = find_batch_label(batch.path, label);
  if (at >= 0) {
    batch.next = at;
    return 0;
  }
  shell.errorlevel = fail_with(msg::label_not_found());
  shell.batches.pop_back();  // the batch file ends here
  return 1;
}

int do_call(Shell& shell, const std::string& tail) {
  if (!is_blank_text(tail)) run_simple(shell, tail, true);
  return 0;
}

int do_shift(Shell& shell, const std::string&) {
  if (!shell.batches.empty()) ++shell.batches.back().shift;
  return 0;
}

int do_exit(Shell& shell, const std::string& tail) {
  std::string arg = trim_blanks(tail);
  if (!arg.empty()) shell.errorlevel = std::atoi(arg.c_str());
  shell.exiting = true;
  return 0;
}

int do_loadhigh(Shell& shell, const std::string& tail) {
  // LH [/L:...] [/S] program: there is no upper memory here to load into.
  std::string rest = trim_blanks(tail);
  while (!rest.empty() && rest[0] == '/') {
    size_t end = rest.find_first_of(" \t");
    rest = end == std::string::npos ? "" : trim_blanks(rest.substr(end));
  }
  if (!rest.empty()) run_simple(shell, rest);
  return 0;
}
