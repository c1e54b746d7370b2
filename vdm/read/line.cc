#include "vdm/read/line.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>

#include "vdm/base/messages.h"
#include "vdm/base/text.h"
#include "vdm/commands/commands.h"

namespace {

bool ends_name(char c) { return is_blank(c) || c == '<' || c == '>' || c == '|'; }

// Reads a redirection target starting at `i`; quotes group a name.
std::string read_target(const std::string& line, size_t* i) {
  while (*i < line.size() && is_blank(line[*i])) ++*i;
  std::string name;
  bool quoted = false;
  for (; *i < line.size(); ++*i) {
    char c = line[*i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && ends_name(c)) break;
    name += c;
  }
  // "> j.txt:" writes J.TXT, as DOS drops a device name's colon.
  if (name.size() > 1 && name.back() == ':') name.pop_back();
  return name;
}

bool parse_redirection(const std::string& line, size_t* i, Redirection* r) {
  r->input = line[*i] == '<';
  ++*i;
  if (!r->input && *i < line.size() && line[*i] == '>') {
    r->append = true;
    ++*i;
  }
  if (!r->input && *i < line.size() && line[*i] == '&') {
    r->with_stderr = true;
    ++*i;
  }
  r->name = read_target(line, i);
  return !r->name.empty();
}

bool is_delimiter(char c) { return c == ',' || c == ';' || c == '='; }

// A word with a '/' in it that is a host path, not a name and a switch.
bool is_host_path(const std::string& word) {
  return word.compare(0, 2, "./") == 0 || word.compare(0, 3, "../") == 0 ||
         ::access(word.c_str(), F_OK) == 0;
}

// NAME.EXT: a dot at `dot` followed by one to three letters or digits.
bool has_dos_extension(const std::string& word, size_t dot) {
  if (word[dot] != '.') return false;
  size_t length = word.size() - dot - 1;
  if (length < 1 || length > 3) return false;
  for (size_t i = dot + 1; i < word.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(word[i]))) return false;
  }
  return true;
}

// Where the quote is that no other closes, or npos: it quotes nothing, so
// that an odd quote cannot hide what follows it (a redirection above all).
size_t unclosed_quote(const std::string& line) {
  size_t last = std::string::npos, count = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '"') continue;
    ++count;
    last = i;
  }
  return count % 2 == 1 ? last : std::string::npos;
}

}  // namespace

bool parse_line(const std::string& line, std::vector<Command>* commands, std::string* error) {
  commands->assign(1, Command());
  bool quoted = false;
  size_t unclosed = unclosed_quote(line);
  for (size_t i = 0; i < line.size();) {
    char c = line[i];
    if (c == '"' && i != unclosed) quoted = !quoted;
    if (quoted || (c != '|' && c != '<' && c != '>')) {
      commands->back().text += c;
      ++i;
      continue;
    }
    if (c == '|') {
      commands->push_back(Command());
      ++i;
      continue;
    }
    Redirection r;
    if (!parse_redirection(line, &i, &r)) {
      *error = msg::syntax_error();
      return false;
    }
    commands->back().redirections.push_back(r);
  }
  if (commands->size() > 1) {
    for (const Command& command : *commands) {
      if (is_blank_text(command.text)) {
        *error = msg::syntax_error();
        return false;
      }
    }
  }
  return true;
}

void split_command(const std::string& text, std::string* word, std::string* tail) {
  size_t i = 0;
  while (i < text.size() && (is_blank(text[i]) || is_delimiter(text[i]))) ++i;
  size_t start = i;
  if (i < text.size() && text[i] == '"') {
    size_t close = text.find('"', i + 1);
    size_t end = close == std::string::npos ? text.size() : close;
    *word = text.substr(i + 1, end - i - 1);
    *tail = end < text.size() ? text.substr(end + 1) : "";
    return;
  }
  while (i < text.size() && !is_blank(text[i])) ++i;
  *word = text.substr(start, i - start);
  *tail = text.substr(i);
  // As in DOS a command's name ends at ';', ',', '=' ("PATH=C:\BIN",
  // "CALL TELL;1") and at a switch ("cl/c"): unless the whole word names
  // a host file, as "./build.sh" does.
  size_t delimiter = word->find_first_of(";,=/", 1);
  if (delimiter != std::string::npos &&
      (word->find('/') == std::string::npos || !is_host_path(*word))) {
    *tail = word->substr(delimiter) + *tail;
    word->resize(delimiter);
  }
  // "echo.", "cd..", "cd\": an internal name followed by a character that
  // cannot be part of it. A name with an extension ("exit.bat") is a
  // file's, not an internal command's.
  size_t name_end = word->find_first_of(".\\:+[]");
  if (name_end != std::string::npos && name_end > 0 && !has_dos_extension(*word, name_end) &&
      find_internal_command(word->substr(0, name_end)) != nullptr) {
    *tail = word->substr(name_end) + *tail;
    word->resize(name_end);
  }
}

std::vector<std::string> split_batch_args(const std::string& tail) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false, in_arg = false;
  for (char c : tail) {
    if (!quoted && (is_blank(c) || is_delimiter(c))) {
      if (in_arg) args.push_back(current);
      current.clear();
      in_arg = false;
      continue;
    }
    if (c == '"') quoted = !quoted;
    current += c;
    in_arg = true;
  }
  if (in_arg) args.push_back(current);
  return args;
}
