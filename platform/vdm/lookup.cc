/*
 * Turns a typed command name into a file to run and says whether it is a batch file or a host
 * program. find_command converts the name to a host path; with a slash in it, only that place is
 * searched, otherwise the current directory comes first and then the PATH directories in order.
 * Each place goes through find_in, which tries the possible spellings and lets classify judge
 * them. The output path is written only on a match.
 */
#include "platform/vdm/lookup.h"

#include <strings.h>
#include <cctype>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/hostpath.h"
#include "platform/vdm/expand.h"

namespace {

bool has_bat_extension(const std::string& name) {
  // A file named just ".bat" does not count, since something must stand before the extension.
  return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".bat") == 0;
}

bool is_regular(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

CommandKind classify(const std::string& path) {
  if (!is_regular(path)) return CommandKind::kNotFound;
  // Tested before the execute bit, so a batch file needs no execute permission.
  if (has_bat_extension(path)) return CommandKind::kBatch;
  return ::access(path.c_str(), X_OK) == 0 ? CommandKind::kHost : CommandKind::kNotFound;
}

CommandKind find_in(const std::string& base, std::string* path) {
  std::string base_name = base.substr(base.rfind('/') + 1);
  std::vector<std::string> candidates = {base};
  // Only the last path component is checked for a dot, so the "./" prefix does not prevent the
  // extensions.
  if (base_name.find('.') == std::string::npos) {
    candidates.push_back(base + ".BAT");
    candidates.push_back(base + ".bat");
  }
  for (const std::string& candidate : candidates) {
    CommandKind kind = classify(candidate);
    if (kind != CommandKind::kNotFound) {
      *path = candidate;
      return kind;
    }
  }
  return CommandKind::kNotFound;
}

}  // namespace

std::vector<std::string> path_dirs(const std::string& value) {
  std::vector<std::string> dirs;
  // "C:\DOS;C:\BIN" is split at ';' and "/usr/bin:/bin" at ':'. The drive test keeps "C:/DOS" from
  // being cut after the C.
  bool dos_form = value.find(';') != std::string::npos ||
                  value.find('\\') != std::string::npos ||
                  (value.size() >= 2 && value[1] == ':' && std::isalpha(static_cast<unsigned char>(value[0])));
  char sep = dos_form ? ';' : ':';
  size_t start = 0;
  for (;;) {
    size_t end = value.find(sep, start);
    std::string dir = value.substr(start, end - start);
    if (!dir.empty()) dirs.push_back(host_path(dir));
    if (end == std::string::npos) return dirs;
    start = end + 1;
  }
}

CommandKind find_command(const std::string& name, std::string* path) {
  if (name.empty()) return CommandKind::kNotFound;
  std::string host = host_path(name);
  if (host.find('/') != std::string::npos) return find_in(host, path);
  CommandKind kind = find_in("./" + host, path);
  if (kind != CommandKind::kNotFound) return kind;
  for (const std::string& dir : path_dirs(lookup_env("PATH"))) {
    kind = find_in(dir + (dir.back() == '/' ? "" : "/") + host, path);
    if (kind != CommandKind::kNotFound) return kind;
  }
  return CommandKind::kNotFound;
}
