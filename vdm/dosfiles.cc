/*
 * Finds host files for DOS names, whose letter case may differ from the host's. Both lookups
 * translate with host_path, split off the last component and scan its directory, so only that
 * component is matched here regardless of case.
 */
#include "vdm/dosfiles.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/host.h"
#include "platform/hostpath.h"

namespace {

void split_path(const std::string& path, std::string* dir, std::string* name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *name = path;
  } else {
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

// Undoes split_path: "." is dropped, so "a.txt" comes back as "a.txt", not "./a.txt".
std::string join(const std::string& dir, const std::string& name) {
  return dir == "." ? name : (dir == "/" ? "/" + name : dir + "/" + name);
}

}  // namespace

bool has_wildcards(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}

std::string entry_any_case(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return "";
  std::string found;
  while (struct dirent* e = ::readdir(d)) {
    // Of names differing only in case, the first in readdir's unspecified order wins.
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::string find_dos_file(const std::string& dos_name) {
  std::string path = host_path(dos_name);
  if (path.empty() || ::access(path.c_str(), F_OK) == 0) return path;
  std::string dir, name;
  split_path(path, &dir, &name);
  std::string entry = entry_any_case(dir, name);
  // A file that does not exist keeps its translated path, not "".
  return entry.empty() ? path : join(dir, entry);
}

std::vector<std::string> match_dos_files(const std::string& dos_pattern) {
  std::string dir, pattern;
  split_path(host_path(dos_pattern), &dir, &pattern);
  // In DOS this also matches names without a dot, which fnmatch would refuse.
  if (pattern == "*.*") pattern = "*";
  std::vector<std::string> files;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return files;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // FNM_PERIOD keeps "*" from matching dot files.
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) != 0) continue;
    if (is_regular(join(dir, name))) files.push_back(join(dir, name));
  }
  ::closedir(d);
  std::sort(files.begin(), files.end());
  return files;
}
