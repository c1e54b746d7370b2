// IF, GOTO, CALL, SHIFT and EXIT: the commands that steer a batch file.
#include <strings.h>
#include <unistd.h>

#include <cstdlib>

#include "vdm/commands/commands.h"
#include "vdm/dosfiles.h"
#include "vdm/messages.h"
#include "vdm/processor.h"
#include "vdm/text.h"

namespace {

// Splits the first blank-separated word off `text`.
std::string take_word(std::string* text) {
  std::string rest = trim_blanks(*text);
  size_t end = rest.find_first_of(" \t");
  std::string word = rest.substr(0, end);
  *text = end == std::string::npos ? "" : rest.substr(end);
  return word;
}

bool exists(const std::string& name) {
  if (has_wildcards(name)) return !match_dos_files(name).empty();
  return ::access(find_dos_file(name).c_str(), F_OK) == 0;
}

// The condition of an IF: consumes it from `text`; false on bad syntax.
bool if_condition(Shell& shell, std::string* text, bool* holds) {
  std::string rest = *text;
  std::string word = take_word(&rest);
  if (strcasecmp(word.c_str(), "errorlevel") == 0) {
    std::string n = take_word(&rest);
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
    if (right.empty() || left.find_first_of(" \t") != std::string::npos) return false;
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

int do_goto(Shell& shell, const std::string& tail) {
  if (shell.batches.empty()) return 0;
  std::string label = trim_blanks(tail);
  if (!label.empty() && label[0] == ':') label.erase(0, 1);
  label = take_word(&label);
  Batch& batch = shell.batches.back();
  for (size_t i = 0; i < batch.lines.size(); ++i) {
    std::string line = trim_blanks(batch.lines[i]);
    if (line.size() < 2 || line[0] != ':' || line[1] == ':') continue;
    std::string name = line.substr(1);
    if (strcasecmp(take_word(&name).c_str(), label.c_str()) == 0) {
      batch.next = i + 1;
      return 0;
    }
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
