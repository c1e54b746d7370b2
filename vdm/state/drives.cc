#include "vdm/state/drives.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <sstream>
#include <vector>

#include "platform/host.h"
#include "vdm/base/output.h"
#include "vdm/base/text.h"
#include "vdm/state/dosfiles.h"

namespace {

std::map<char, std::string>& roots() {
  static std::map<char, std::string> object;
  return object;
}

// The current drive, and each drive's current directory as parts below
// its root: DOS keeps one for every drive. The current drive's is the
// process's own current directory.
char& current_drive() {
  static char letter = 'C';
  return letter;
}

std::map<char, std::vector<std::string>>& drive_dirs() {
  static std::map<char, std::vector<std::string>> object;
  return object;
}

std::string current_dir() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) != nullptr ? buf : "/";
}

std::string slashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool under(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

// The mapped drive that holds `path`: the one with the longest root.
char drive_of(const std::string& path) {
  char best = 0;
  size_t best_size = 0;
  for (const auto& [letter, root] : roots()) {
    if (under(path, root) && (best == 0 || root.size() > best_size)) {
      best = letter;
      best_size = root.size();
    }
  }
  return best;
}

std::string join(const std::string& root, const std::string& rest) {
  std::string tail = slashes(rest);
  while (!tail.empty() && tail[0] == '/') tail.erase(0, 1);
  if (tail.empty()) return root;
  return root == "/" ? "/" + tail : root + "/" + tail;
}

// The DOS directory a host path below a drive's root is, as its parts.
std::vector<std::string> parts_below(const std::string& path, const std::string& root) {
  std::vector<std::string> parts;
  std::istringstream in(root == "/" ? path : path.substr(root.size()));
  for (std::string part; std::getline(in, part, '/');)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// The directories of a DOS name match in any case, as DOS matches them:
// each part that is not there as written is looked for in its directory
// (the last part too; a part that is in no case stays as written).
std::string any_case(const std::string& path) {
  if (path.empty()) return path;
  std::string out = path[0] == '/' ? "/" : "";
  size_t start = path[0] == '/' ? 1 : 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    std::string part =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!part.empty()) {
      std::string prefix = out.empty() ? "" : (out == "/" ? "/" : out + "/");
      std::string candidate = prefix + part;
      if (::access(candidate.c_str(), F_OK) != 0 && part != "." && part != "..") {
        std::string entry = entry_any_case(out.empty() ? "." : out, part);
        if (!entry.empty()) candidate = prefix + entry;
      }
      out = candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The drive the session starts on: the one of the settings' drives that
// holds the current directory (C: first, then the one with the longest
// root, whichever letter it is, unless that root is the directory
// itself), else C:, which is that directory unless
// the settings map it; 0 when they map C: and no drive holds it.
char start_drive(const std::map<char, std::string>& named, const std::string& cwd) {
  auto c = named.find('C');
  if (c != named.end() && under(cwd, c->second)) return 'C';
  char best = 0;
  size_t best_size = 0;
  for (const auto& [letter, root] : named) {
    if (under(cwd, root) && (best == 0 || root.size() > best_size)) {
      best = letter;
      best_size = root.size();
    }
  }
  // One whose root is that directory reaches no more than C: there does.
  if (best != 0 && (c != named.end() || named.at(best) != cwd)) return best;
  return c == named.end() ? 'C' : 0;
}

}  // namespace

void init_drives(const DosSettings& settings) {
  roots().clear();
  roots()['C'] = current_dir();
  std::map<char, std::string> named;  // the drives the settings map
  for (const auto& [letter, dir] : settings.drives) {
    // The settings' check stopped the session at a drive that names no
    // directory; one gone since is none.
    std::string real = real_path(dir);
    if (real.empty() || !is_directory(real)) continue;
    roots()[letter] = real;
    named[letter] = real;
  }
  std::string cwd = current_dir();
  current_drive() = start_drive(named, cwd);
  if (current_drive() == 0) {
    // C: is the settings' (a tree's root): it stays, and the session
    // starts at its root rather than in a directory it cannot name.
    err_line("zarvel-vdm: " + cwd + " is on no DOS drive: the session starts in C:\\");
    current_drive() = 'C';
    if (::chdir(roots()['C'].c_str()) != 0) roots()['C'] = cwd;
  }
  drive_dirs().clear();
}

const std::map<char, std::string>& drive_roots() { return roots(); }

namespace {

// A drive's current directory, as parts below its root.
std::vector<std::string> current_parts(char letter) {
  if (letter == current_drive()) {
    std::string cwd = current_dir();
    auto root = roots().find(letter);
    if (root != roots().end() && under(cwd, root->second)) return parts_below(cwd, root->second);
    return {};
  }
  auto dirs = drive_dirs().find(letter);
  return dirs != drive_dirs().end() ? dirs->second : std::vector<std::string>();
}

// The current drive's directory, kept when the session goes to another.
void remember_current() { drive_dirs()[current_drive()] = current_parts(current_drive()); }

// `rest` on the drive of `root`, from the directory `from` when it is
// relative: "" when its ".." would leave the drive, as DOS never does.
std::string on_drive(const std::string& root, std::vector<std::string> from,
                     const std::string& rest) {
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) from.clear();
  std::istringstream in(slashes(rest));
  for (std::string part; std::getline(in, part, '/');) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (from.empty()) return "";
      from.pop_back();
    } else {
      from.push_back(part);
    }
  }
  std::string path = root;
  for (const std::string& part : from) path = join(path, part);
  return any_case(path);
}

}  // namespace

std::string dos_to_host(const std::string& dos_name) {
  if (dos_name.empty()) return "";
  if (dos_name[0] == '/') return slashes(dos_name);
  if (dos_name.size() >= 2 && dos_name[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(dos_name[0]))) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(dos_name[0])));
    // Only mapped drives exist; "D:name" is in D:'s current directory.
    auto root = roots().find(letter);
    if (root == roots().end()) return "";
    return on_drive(root->second, current_parts(letter), dos_name.substr(2));
  }
  char current = current_drive();
  if (roots().count(current) == 0) return any_case(slashes(dos_name));
  return on_drive(roots()[current], current_parts(current), dos_name);
}

char current_drive_letter() { return current_drive(); }

std::string dos_current_dir(char letter) {
  std::string dir = std::string(1, letter) + ":\\";
  std::vector<std::string> parts = current_parts(letter);
  for (size_t i = 0; i < parts.size(); ++i) dir += (i > 0 ? "\\" : "") + parts[i];
  return to_upper(dir);
}

std::string dos_cwd() { return dos_current_dir(current_drive_letter()); }

bool change_drive(char letter) {
  if (roots().count(letter) == 0) return false;
  std::vector<std::string> parts = current_parts(letter);
  std::string path = roots()[letter];
  for (const std::string& part : parts) path = join(path, part);
  // A directory gone since is the drive's root again.
  if (::chdir(path.c_str()) != 0 && ::chdir(roots()[letter].c_str()) != 0) return false;
  remember_current();
  current_drive() = letter;
  return true;
}

bool set_drive_dir(char letter, const std::string& host_dir) {
  if (roots().count(letter) == 0 || !is_directory(host_dir)) return false;
  std::string real = real_path(host_dir);
  if (real.empty() || !under(real, roots()[letter])) return false;
  if (letter == current_drive()) return ::chdir(real.c_str()) == 0;
  drive_dirs()[letter] = parts_below(real, roots()[letter]);
  return true;
}

bool names_a_drive(const std::string& dos_name) {
  if (dos_name.size() < 2 || dos_name[1] != ':') return true;
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(dos_name[0])));
  return roots().count(letter) != 0;
}

std::string host_to_dos(const std::string& host_path) {
  char letter = drive_of(host_path);
  if (letter == 0) return host_path;
  const std::string& root = roots()[letter];
  std::string rest = root == "/" ? host_path.substr(1) : host_path.substr(root.size());
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  for (char& c : rest) {
    if (c == '/') c = '\\';
  }
  return std::string(1, letter) + ":\\" + rest;
}
