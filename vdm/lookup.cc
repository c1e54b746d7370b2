/*
 * Resolves a command name to a host path and the kind of program there. find_command turns the
 * name into host form and picks the directories; find_in tries one directory, and classify judges
 * a candidate file. The search stops at the first directory that yields anything, so an earlier
 * PATH entry wins whatever the kind of file. No result is cached: each call looks at the file
 * system and PATH again.
 */
#include "vdm/lookup.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "platform/host.h"
#include "platform/hostpath.h"
#include "vdm/drives.h"
#include "vdm/dosfiles.h"
#include "vdm/text.h"

namespace {

// The order is the precedence within one directory: with TC.COM and TC.EXE side by side, "tc"
// finds TC.COM.
const char* const kDosExtensions[] = {".COM", ".EXE", ".BAT"};

// The extension is judged before the execute permission, so a DOS program or batch file needs no
// execute bit; a file of another name counts only when it can be executed.
CommandKind classify(const std::string& path) {
  if (!is_regular(path)) return CommandKind::kNotFound;
  if (has_extension(path, ".bat")) return CommandKind::kBatch;
  if (has_extension(path, ".com") || has_extension(path, ".exe")) return CommandKind::kDos;
  return ::access(path.c_str(), X_OK) == 0 ? CommandKind::kHost : CommandKind::kNotFound;
}

// Sets *path only when something is found. A name with some other extension, such as "a.txt", gets
// the exact try alone.
CommandKind find_in(const std::string& dir, const std::string& name, std::string* path) {
  std::string exact = dir + "/" + name;
  CommandKind kind = classify(exact);
  if (kind != CommandKind::kNotFound) {
    *path = exact;
    return kind;
  }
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

}  // namespace

namespace {

bool has_drive(const std::string& dir) {
  return dir.size() >= 2 && dir[1] == ':' && std::isalpha(static_cast<unsigned char>(dir[0]));
}

void split_into(const std::string& value, char sep, std::vector<std::string>* parts) {
  size_t start = 0;
  for (;;) {
    size_t end = value.find(sep, start);
    // For the last part end is npos, and substr cuts the oversized count down to the rest of the
    // string.
    std::string part = value.substr(start, end - start);
    if (!part.empty()) parts->push_back(part);
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

}  // namespace

std::vector<std::string> path_dirs(const std::string& value) {
  // DOS entries go between ';'; an entry without a drive may still be a
  // host PATH, its directories between ':' ("PATH=C:\TC;%PATH%").
  std::vector<std::string> entries, dirs;
  split_into(value, ';', &entries);
  for (const std::string& entry : entries) {
    // The drive test keeps "C:/TC" whole, which the split at ':' below would break into "C" and
    // "/TC".
    if (has_drive(entry) || entry.find('\\') != std::string::npos) {
      dirs.push_back(dos_to_host(entry));
      continue;
    }
    std::vector<std::string> host_dirs;
    split_into(entry, ':', &host_dirs);
    for (const std::string& dir : host_dirs) dirs.push_back(dos_to_host(dir));
  }
  return dirs;
}

CommandKind find_command(const std::string& name, std::string* path) {
  if (name.empty()) return CommandKind::kNotFound;
  std::string host = dos_to_host(name);
  size_t slash = host.rfind('/');
  if (slash != std::string::npos)
    return find_in(slash == 0 ? "/" : host.substr(0, slash), host.substr(slash + 1), path);
  CommandKind kind = find_in(".", host, path);
  if (kind != CommandKind::kNotFound) return kind;
  for (const std::string& dir : path_dirs(lookup_env("PATH"))) {
    // find_in adds its own '/', so a trailing one is taken off, but "/" itself must not become
    // empty.
    std::string d = dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
    kind = find_in(d, host, path);
    if (kind != CommandKind::kNotFound) return kind;
  }
  return CommandKind::kNotFound;
}
