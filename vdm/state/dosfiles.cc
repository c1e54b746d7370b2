#include "vdm/state/dosfiles.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/host.h"
#include "platform/hostpath.h"
#include "vdm/base/text.h"
#include "vdm/state/drives.h"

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
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

namespace {

// DOS's wildcards: a pattern with a '.' matches name and extension apart,
// so "FILE*.*" matches FILE as well as FILE.TXT, and "*.*" every name.
bool dos_match(const std::string& pattern, const std::string& name) {
  size_t pattern_dot = pattern.rfind('.');
  if (pattern_dot == std::string::npos)
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0;
  size_t name_dot = name.rfind('.');
  if (name_dot == 0) name_dot = std::string::npos;  // ".profile": no extension
  std::string base = name.substr(0, name_dot);
  std::string ext = name_dot == std::string::npos ? "" : name.substr(name_dot + 1);
  std::string pattern_base = pattern.substr(0, pattern_dot);
  std::string pattern_ext = pattern.substr(pattern_dot + 1);
  if (name[0] == '.') return false;  // hidden on the host, as DOS hides them
  return ::fnmatch(pattern_base.c_str(), base.c_str(), FNM_CASEFOLD) == 0 &&
         ::fnmatch(pattern_ext.c_str(), ext.c_str(), FNM_CASEFOLD) == 0;
}

}  // namespace

std::string dos_device(const std::string& dos_name) {
  static const char* const kDevices[] = {"CON",  "NUL",  "AUX",  "PRN",  "COM1",  "COM2",
                                         "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  std::string name = dos_name;
  if (!name.empty() && name.back() == ':') name.pop_back();
  size_t sep = name.find_last_of("\\/:");
  std::string last = sep == std::string::npos ? name : name.substr(sep + 1);
  std::string base = to_upper(last.substr(0, last.find('.')));
  for (const char* device : kDevices) {
    if (base == device) return base;
  }
  return "";
}

bool is_nul_device(const std::string& dos_name) { return dos_device(dos_name) == "NUL"; }

bool dos_exists(const std::string& dos_name) {
  // "DIR\NUL" is the classic test for a directory: NUL is in every one.
  if (is_nul_device(dos_name)) {
    size_t sep = dos_name.find_last_of("\\/:");
    if (sep == std::string::npos) return true;
    // None above a drive's root, nor on a drive that is not there.
    std::string dir = dos_to_host(dos_name.substr(0, sep + 1));
    return !dir.empty() && is_directory(dir);
  }
  if (has_wildcards(dos_name)) return !match_dos_files(dos_name).empty();
  // As on DOS, a directory alone is not a file that exists.
  return is_regular(find_dos_file(dos_name));
}

std::string find_dos_file(const std::string& dos_name) {
  // A device other than the console takes what is written and gives
  // nothing: there is none behind it here.
  std::string device = dos_device(dos_name);
  if (!device.empty() && device != "CON") return "/dev/null";
  std::string path = dos_to_host(dos_name);
  if (path.empty() || ::access(path.c_str(), F_OK) == 0) return path;
  std::string dir, name;
  split_path(path, &dir, &name);
  std::string entry = entry_any_case(dir, name);
  return entry.empty() ? path : join(dir, entry);
}

std::vector<std::string> match_dos_files(const std::string& dos_pattern) {
  std::string dir, pattern;
  split_path(dos_to_host(dos_pattern), &dir, &pattern);
  std::vector<std::string> files;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return files;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!dos_match(pattern, name)) continue;
    if (is_regular(join(dir, name))) files.push_back(join(dir, name));
  }
  ::closedir(d);
  std::sort(files.begin(), files.end());
  return files;
}
