/*
 * Turns the first word of a command into the path of a file and the kind that says how to run it.
 * find_command tries one place after another and stops at the first hit. In the current directory,
 * a named directory and the DOS PATH, find_in does the matching and classify gives the kind; along
 * the host PATH only the exact name counts. *path has meaning only when the result is not
 * kNotFound.
 */
#include "vdm/run/lookup.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "platform/host.h"
#include "platform/hostpath.h"
#include "vdm/base/text.h"
#include "vdm/state/dosfiles.h"
#include "vdm/state/drives.h"

namespace {

// The order is the precedence: in one directory a .COM file hides an .EXE or .BAT of the same
// name.
const char* const kDosExtensions[] = {".COM", ".EXE", ".BAT"};

// The extension is tested before the execute bit, so a batch file or DOS program needs no execute
// permission, and having it does not make it a host program.
CommandKind classify(const std::string& path) {
  if (!is_regular(path)) return CommandKind::kNotFound;
  if (has_extension(path, ".bat")) return CommandKind::kBatch;
  if (has_extension(path, ".com") || has_extension(path, ".exe")) return CommandKind::kDos;
  return ::access(path.c_str(), X_OK) == 0 ? CommandKind::kHost : CommandKind::kNotFound;
}

CommandKind find_in(const std::string& dir, const std::string& name, std::string* path) {
  std::string exact = dir + "/" + name;
  CommandKind kind = classify(exact);
  if (kind != CommandKind::kNotFound) {
    *path = exact;
    return kind;
  }
  // A name with any other dot, such as "a.txt", leaves this list empty, so only the exact match
  // above can find it.
  std::vector<std::string> dos_names;
  if (name.find('.') == std::string::npos) {
    for (const char* ext : kDosExtensions) dos_names.push_back(name + ext);
  } else if (has_extension(name, ".com") || has_extension(name, ".exe") ||
             has_extension(name, ".bat")) {
    dos_names.push_back(name);
  }
  // A DOS file name matches in any case, as DOS matches it.
  for (const std::string& dos_name : dos_names) {
    std::string entry = entry_any_case(dir, dos_name);
    if (!entry.empty() && is_regular(dir + "/" + entry)) {
      *path = dir + "/" + entry;
      return classify(*path);
    }
  }
  return CommandKind::kNotFound;
}

// Only a DOS program or batch file: what the DOS PATH may give.
CommandKind find_dos_in(const std::string& dir, const std::string& name, std::string* path) {
  std::string found;
  CommandKind kind = find_in(dir, name, &found);
  if (kind != CommandKind::kDos && kind != CommandKind::kBatch) return CommandKind::kNotFound;
  *path = found;
  return kind;
}

// The root "/" keeps its slash, as cutting it would leave an empty name.
std::string without_slash(const std::string& dir) {
  return dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
}

}  // namespace

std::vector<std::string> path_dirs(const std::string& value) {
  std::vector<std::string> dirs;
  size_t start = 0;
  for (;;) {
    size_t end = value.find(';', start);
    // After the last ';' end is npos, so the count exceeds what is left and substr takes the rest.
    std::string dir = trim_blanks(value.substr(start, end - start));
    if (!dir.empty()) dirs.push_back(without_slash(dos_to_host(dir)));
    if (end == std::string::npos) return dirs;
    start = end + 1;
  }
}

std::vector<std::string> host_path_dirs(const std::string& value) {
  std::vector<std::string> dirs;
  size_t start = 0;
  for (;;) {
    size_t end = value.find(':', start);
    std::string dir = value.substr(start, end - start);
    // "/bin::/usr/bin" gives "/bin", "." and "/usr/bin"; an empty value gives just ".".
    dirs.push_back(dir.empty() ? "." : without_slash(dir));
    if (end == std::string::npos) return dirs;
    start = end + 1;
  }
}

CommandKind find_command(const std::string& name, const std::string& dos_path,
                         const std::string& host_path, std::string* path) {
  if (name.empty()) return CommandKind::kNotFound;
  // A bare name is looked for along the search paths; one with a drive or
  // a directory where it says.
  bool bare = name.find_first_of(":\\/") == std::string::npos;
  std::string host = bare ? name : dos_to_host(name);
  if (host.empty()) return CommandKind::kNotFound;
  // A name with a directory is settled here and never falls through to the search paths. For
  // "/prog" the slash is at 0, so "/" itself is the directory.
  size_t slash = host.rfind('/');
  if (slash != std::string::npos)
    return find_in(slash == 0 ? "/" : host.substr(0, slash), host.substr(slash + 1), path);
  CommandKind kind = find_in(".", host, path);
  if (kind != CommandKind::kNotFound) return kind;
  for (const std::string& dir : path_dirs(dos_path)) {
    kind = find_dos_in(dir, host, path);
    if (kind != CommandKind::kNotFound) return kind;
  }
  for (const std::string& dir : host_path_dirs(host_path)) {
    std::string exact = dir + "/" + host;
    // A .com, .exe or .bat file here is passed over and the search goes on.
    if (classify(exact) == CommandKind::kHost) {
      *path = exact;
      return CommandKind::kHost;
    }
  }
  return CommandKind::kNotFound;
}
