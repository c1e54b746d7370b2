// Start-up argument splitting, as the OS/2 C run-time does it.
#include "platform/args.h"

namespace crt {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> split_args(const std::string& text) {
  std::vector<std::string> args;
  std::string current;
  bool in_arg = false;  // a quote alone starts an (empty) argument
  bool quoted = false;
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (is_separator(c) && !quoted) {
      if (in_arg) args.push_back(current);
      current.clear();
      in_arg = false;
      ++i;
      continue;
    }
    in_arg = true;
    if (c == '\\') {
      size_t run = 0;
      while (i + run < text.size() && text[i + run] == '\\') ++run;
      i += run;
      if (i < text.size() && text[i] == '"') {
        current.append(run / 2, '\\');
        if (run % 2 == 1) {
          current += '"';
          ++i;
        }
        // An even run leaves the quote to toggle below.
      } else {
        current.append(run, '\\');
      }
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
    } else {
      current += c;
    }
    ++i;
  }
  if (in_arg) args.push_back(current);
  return args;
}

}  // namespace crt
