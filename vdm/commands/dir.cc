// DIR: the directory listing, in DOS's default, wide (/W) and bare (/B)
// forms.
#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/hostpath.h"
#include "vdm/base/messages.h"
#include "vdm/base/output.h"
#include "vdm/commands/commands.h"
#include "vdm/state/drives.h"

namespace {

// stat follows symbolic links, so a link to a directory has is_dir set, and a link to a file
// carries that file's size and time.
struct Entry {
  std::string name;
  bool is_dir;
  unsigned long long size;
  time_t mtime;
};

// Which entries /A asks for: the default leaves hidden ones (dot files)
// out; /A shows all, /AD directories only, /A-D files only.
enum class Attributes { kDefault, kAll, kDirectories, kFiles };

struct Options {
  bool wide = false;
  bool bare = false;
  Attributes attributes = Attributes::kDefault;
  std::string target;
};

// Puts a comma where the digits still to come are a multiple of three: 1234567 has 6 left at i = 1
// and 3 at i = 4, giving 1,234,567.
std::string with_commas(unsigned long long n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string pad_right(const std::string& s, size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string pad_left(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Hours 0 and 12 both print as 12, told apart by the a or p; 13:05 on 7 March 2024 gives 03-07-24
// and 1:05p.
std::string date_time(time_t t) {
  struct tm tm;
  localtime_r(&t, &tm);
  int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%02d  %2d:%02d%c", tm.tm_mon + 1, tm.tm_mday,
                tm.tm_year % 100, hour, tm.tm_min, tm.tm_hour < 12 ? 'a' : 'p');
  return buf;
}

// NAME     EXT for a name that fits 8.3; a longer one as it is.
std::string name_column(const std::string& name) {
  size_t dot = name.rfind('.');
  if (name == "." || name == ".." || dot == std::string::npos || dot == 0)
    return pad_right(name, 12);
  std::string base = name.substr(0, dot), ext = name.substr(dot + 1);
  // A second dot also rules out 8.3: a.b.c leaves a.b as its base. README.TXT passes and becomes
  // README padded to 8, a blank and TXT.
  if (base.size() > 8 || ext.size() > 3 || base.find('.') != std::string::npos)
    return pad_right(name, 12);
  return pad_right(base, 8) + " " + pad_right(ext, 3);
}

// False means an unknown switch has already been reported, so the caller only returns. Of several
// names the last one is kept.
bool parse_options(const std::string& tail, Options* options) {
  size_t i = 0;
  while (i < tail.size()) {
    char c = tail[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '/') {
      char sw = static_cast<char>(
          std::toupper(static_cast<unsigned char>(i + 1 < tail.size() ? tail[i + 1] : ' ')));
      if (sw == 'W') {
        options->wide = true;
      } else if (sw == 'B') {
        options->bare = true;
      } else if (sw == 'A') {
        // /A, /AD, /A-D, and the same with a colon: /A:D.
        size_t at = i + 2;
        if (at < tail.size() && tail[at] == ':') ++at;
        bool negate = at < tail.size() && tail[at] == '-';
        if (negate) ++at;
        bool dirs = at < tail.size() && std::toupper(static_cast<unsigned char>(tail[at])) == 'D';
        if (dirs) ++at;
        options->attributes = !dirs    ? Attributes::kAll
                              : negate ? Attributes::kFiles
                                       : Attributes::kDirectories;
        // /A varies in length, so i moves to the first character not consumed instead of by the
        // fixed 2 below. For /A-D at i = 0, negate and dirs are both set, which gives kFiles, and
        // i becomes 4.
        i = at;
        continue;
      } else if (sw != 'P') {
        fail_with(msg::invalid_switch(i + 1 < tail.size() ? tail[i + 1] : ' '));
        return false;
      }
      i += 2;
    } else {
      size_t end = tail.find_first_of(" \t/", i);
      if (end == std::string::npos) end = tail.size();
      options->target = tail.substr(i, end - i);
      i = end;
    }
  }
  return true;
}

// False means only that the directory could not be opened; one where nothing matches gives true
// and no entries, so the caller tests both.
bool read_entries(const std::string& dir, const std::string& pattern, bool keep_dots,
                  Attributes attributes, std::vector<Entry>* entries) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  while (struct dirent* de = ::readdir(d)) {
    std::string name = de->d_name;
    bool dots = name == "." || name == "..";
    // Dot files are the host's hidden ones; /A shows them too.
    if (dots ? !keep_dots : (name[0] == '.' && attributes != Attributes::kAll)) continue;
    if (!pattern.empty() && !dots && ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0)
      continue;
    struct stat st;
    // An entry stat cannot reach, such as a link whose target is gone, is left out and the listing
    // goes on.
    if (::stat((dir + "/" + name).c_str(), &st) != 0) continue;
    if (attributes == Attributes::kDirectories && !S_ISDIR(st.st_mode)) continue;
    if (attributes == Attributes::kFiles && S_ISDIR(st.st_mode)) continue;
    entries->push_back(
        {name, S_ISDIR(st.st_mode), static_cast<unsigned long long>(st.st_size), st.st_mtime});
  }
  ::closedir(d);
  // The dot entries are compared first, since a name such as !X would otherwise sort ahead of
  // them; the rest go by name without regard to case.
  std::sort(entries->begin(), entries->end(), [](const Entry& a, const Entry& b) {
    bool a_dots = a.name == "." || a.name == "..", b_dots = b.name == "." || b.name == "..";
    if (a_dots != b_dots) return a_dots;
    return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  return true;
}

// The directory to list and the pattern inside it, from DIR's argument.
void resolve_target(const std::string& target, std::string* dir, std::string* pattern,
                    std::string* dos_dir) {
  // do_dir has already refused a non-empty target that maps to nothing, so an empty path here
  // means no argument: the current directory.
  std::string path = dos_to_host(target);
  struct stat st;
  if (path.empty() || (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    *dir = path.empty() ? "." : path;
  } else {
    // Anything but an existing directory is split, and its last part becomes the pattern, even a
    // plain file name. A missing file is thus a pattern with no matches.
    size_t slash = path.rfind('/');
    *dir = directory_of(path);
    *pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    // DOS takes *.* as every name, but fnmatch would demand a real dot and miss MAKEFILE.
    if (*pattern == "*.*") *pattern = "*";
  }
  std::string real = real_path(*dir);
  *dos_dir = real.empty() ? dos_cwd() : host_to_dos(real);
}

// The count includes directories and the dot entries; the byte total leaves them out.
void print_summary(const std::vector<Entry>& entries, const std::string& dir) {
  unsigned long long bytes = 0;
  for (const Entry& e : entries) {
    if (!e.is_dir) bytes += e.size;
  }
  struct statvfs vfs;
  unsigned long long free_bytes = 0;
  if (::statvfs(dir.c_str(), &vfs) == 0)
    free_bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  out_line(pad_left(std::to_string(entries.size()), 9) + " file(s)" +
           pad_left(with_commas(bytes), 15) + " bytes");
  // A width of 32 lines this number up with the byte total above: 9 for the count, 8 for "
  // file(s)" and 15 for the total.
  out_line(pad_left(with_commas(free_bytes), 32) + " bytes free");
}

void print_long(const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    std::string size = e.is_dir ? " " + pad_right("<DIR>", 13) : pad_left(with_commas(e.size), 14);
    out_line(name_column(e.name) + size + " " + date_time(e.mtime));
  }
}

void print_wide(const std::vector<Entry>& entries) {
  std::string line;
  int column = 0;
  for (const Entry& e : entries) {
    // Columns of 16, and never two names without a blank between them.
    line += pad_right(e.is_dir ? "[" + e.name + "]" : e.name, 15) + " ";
    // Five columns of 16 make 80 characters; cutting the trailing blanks keeps a row of names that
    // fit their columns to 79 at most.
    if (++column == 5) {
      out_line(line.substr(0, line.find_last_not_of(' ') + 1));
      line.clear();
      column = 0;
    }
  }
  if (column > 0) out_line(line.substr(0, line.find_last_not_of(' ') + 1));
}

}  // namespace

int do_dir(Shell&, const std::string& tail) {
  Options options;
  if (!parse_options(tail, &options)) return 1;
  std::string dir, pattern, dos_dir;
  // A name on no drive, or above a drive's root, lists nothing.
  if (!options.target.empty() && dos_to_host(options.target).empty())
    return fail_with(names_a_drive(options.target) ? msg::file_not_found(options.target)
                                                   : msg::invalid_drive());
  resolve_target(options.target, &dir, &pattern, &dos_dir);
  std::vector<Entry> entries;
  // The dot entries belong to a full listing of a directory that has a parent: not to /B, a
  // pattern or the host's root.
  bool keep_dots = !options.bare && pattern.empty() && dir != "/";
  bool keep = keep_dots && options.attributes != Attributes::kFiles;
  bool readable = read_entries(dir, pattern, keep, options.attributes, &entries);
  // /B wins over /W and has no heading, so an empty result goes through fail_with; the full form
  // prints that message below its heading.
  if (options.bare) {
    for (const Entry& e : entries) out_line(e.name);
    if (readable && !entries.empty()) return 0;
    return fail_with(msg::file_not_found());
  }
  out_line(" Volume in drive C has no label");
  out_line(" Directory of " + dos_dir);
  out_line("");
  if (!readable || entries.empty()) {
    out_line(msg::file_not_found());
    return 1;
  }
  if (options.wide)
    print_wide(entries);
  else
    print_long(entries);
  print_summary(entries, dir);
  return 0;
}
