/*
 * Rewrites OS/2 file names as host paths and takes the plain name out of a pipe name, working on
 * the text alone: no file is looked at and no state is kept.
 */
#include "platform/hostpath.h"

#include <cctype>

namespace {

bool has_drive_letter(const std::string& name) {
  return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string host_path(const std::string& name) {
  std::string path = name;
  if (has_drive_letter(name)) {
    bool drive_c = name[0] == 'C' || name[0] == 'c';
    path = name.substr(2);
    // C: is the current directory, as the session has it: C:\X and \X are
    // X here.
    if (drive_c) {
      while (!path.empty() && (path[0] == '\\' || path[0] == '/')) path.erase(0, 1);
      if (path.empty()) path = ".";
    }
  } else if (!path.empty() && path[0] == '\\') {
    size_t begin = path.find_first_not_of("\\/");
    path = begin == std::string::npos ? "." : path.substr(begin);
  }
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool is_pipe_name(const std::string& name, std::string* short_name) {
  static const char kPrefix[] = "PIPE";
  if (name.size() < 6 || !is_separator(name[0]) || !is_separator(name[5])) return false;
  for (int i = 0; i < 4; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[1 + i])) != kPrefix[i]) return false;
  }
  std::string rest = name.substr(6);
  if (rest.empty() || rest == "." || rest == "..") return false;
  // A NUL would cut the name short at c_str(), and a separator could lead out of the run
  // directory.
  for (char c : rest) {
    if (is_separator(c) || c == '\0') return false;
  }
  *short_name = rest;
  return true;
}
