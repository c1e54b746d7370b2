// The internal commands that work on files: COPY, DEL/ERASE, MD/MKDIR,
// RD/RMDIR and REN/RENAME.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/hostpath.h"
#include "vdm/base/messages.h"
#include "vdm/base/output.h"
#include "vdm/commands/commands.h"
#include "vdm/state/dosfiles.h"
#include "vdm/state/drives.h"

namespace {

// The words of a command's tail, switches (/Y, /Q, ...) left out.
std::vector<std::string> words(const std::string& tail) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && (tail[i] == ' ' || tail[i] == '\t')) ++i;
    size_t start = i;
    while (i < tail.size() && tail[i] != ' ' && tail[i] != '\t') ++i;
    std::string word = tail.substr(start, i - start);
    if (!word.empty() && word[0] != '/') out.push_back(word);
  }
  return out;
}

// Compares device and inode, so two names or links that lead to one file count as the same. A
// target yet to be created matches nothing.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Opening the target truncates it, so the caller rules out same_file first; otherwise the source
// would be emptied before it is read.
bool copy_file(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = out >= 0 && copy_fd(in, out) == CopyEnd::kDone;
  ::close(in);
  if (out >= 0 && ::close(out) != 0) ok = false;
  return ok;
}

// With no slash rfind gives npos, and npos + 1 wraps to 0, so the whole path comes back.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The sources of COPY or DEL: what a pattern matches, or the one file.
std::vector<std::string> sources(const std::string& name) {
  if (has_wildcards(name)) return match_dos_files(name);
  std::string path = find_dos_file(name);
  // A directory or a missing name gives an empty list, which COPY and DEL report as file not
  // found.
  if (!is_regular(path)) return {};
  return {path};
}

int missing_or_syntax(bool missing) {
  return fail_with(missing ? msg::required_parameter_missing() : msg::syntax_error());
}

}  // namespace

namespace {

constexpr char kCtrlZ = 0x1A;

// COPY's words: "a + b" joined to "a+b", switches apart. /A and /B hold
// for the file before them and those after, as in DOS.
struct CopyWord {
  std::string text;
  char mode;  // 'A', 'B', or 0: the default
};

// Two passes: the first removes the blanks around '+', so "a + b c" becomes "a+b c", the second
// splits words from switches. False means no words or more than two, and the caller tells these
// apart by whether the list is empty.
bool parse_copy(const std::string& tail, std::vector<CopyWord>* words) {
  std::string joined;
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if ((c == ' ' || c == '\t') && !joined.empty() && joined.back() == '+') continue;
    if (c == '+') {
      while (!joined.empty() && (joined.back() == ' ' || joined.back() == '\t')) joined.pop_back();
    }
    joined += c;
  }
  char mode = 0;
  size_t i = 0;
  while (i < joined.size()) {
    while (i < joined.size() && (joined[i] == ' ' || joined[i] == '\t')) ++i;
    size_t start = i;
    // A '/' ends a word unless it starts it, so b/A gives b and /A while /A itself stays together.
    while (i < joined.size() && joined[i] != ' ' && joined[i] != '\t' &&
           (i == start || joined[i] != '/'))
      ++i;
    std::string word = joined.substr(start, i - start);
    if (word.empty()) continue;
    if (word[0] == '/') {
      char sw = static_cast<char>(
          std::toupper(static_cast<unsigned char>(word.size() > 1 ? word[1] : ' ')));
      if (sw == 'A' || sw == 'B') {
        mode = sw;
        // In "a /B b" the switch marks a here, and b through mode when its turn comes.
        if (!words->empty() && words->back().mode == 0) words->back().mode = sw;
      }
      continue;  // /V, /Y and the like change nothing here
    }
    words->push_back({word, mode});
  }
  return !words->empty() && words->size() <= 2;
}

// What a source gives: all of it in binary, up to its first Ctrl-Z in text.
bool read_source(const std::string& path, bool text, std::string* out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  ssize_t n;
  std::string data;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
  ::close(fd);
  // The data reaches out only after a complete read, so a failed source adds nothing to what
  // earlier ones gave.
  if (n < 0) return false;
  if (text) {
    // The Ctrl-Z itself is cut off as well, so joined text files have no end mark in the middle.
    size_t eof = data.find(kCtrlZ);
    if (eof != std::string::npos) data.resize(eof);
  }
  *out += data;
  return true;
}

bool write_target(const std::string& path, const std::string& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write_fd(fd, data);
  return ::close(fd) == 0 && ok;
}

std::vector<std::string> copy_sources(const std::string& name) {
  // /dev/null is not a regular file, so it has to bypass the test in sources.
  if (is_nul_device(name)) return {"/dev/null"};
  return sources(name);
}

// Several sources (a+b, or a pattern) into one file: text mode unless /B
// says otherwise, and in text mode the result ends with one Ctrl-Z.
int concatenate(const std::vector<std::string>& parts, const std::vector<char>& modes,
                const std::string& target, char target_mode) {
  std::string data;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The first source may be the target, since all parts are read before it is written; that is
    // how "COPY a+b" appends. A target that turns up later in the list is refused, with nothing
    // written yet.
    if (same_file(parts[i], target) && i != 0) return fail_with(msg::copy_onto_itself());
    if (!read_source(parts[i], modes[i] != 'B', &data))
      return fail_with(msg::cannot_copy(base_name(parts[i])));
  }
  if (target_mode != 'B') data += kCtrlZ;
  if (!write_target(target, data)) return fail_with(msg::cannot_copy(base_name(target)));
  out_line("        1 file(s) copied");
  return 0;
}

}  // namespace

int do_copy(Shell&, const std::string& tail) {
  std::vector<CopyWord> args;
  if (!parse_copy(tail, &args)) return missing_or_syntax(args.empty());
  // The sources, each with the mode that holds for it.
  std::vector<std::string> from;
  std::vector<char> modes;
  std::string source_text = args[0].text;
  bool joined = source_text.find('+') != std::string::npos;
  size_t start = 0;
  for (;;) {
    size_t plus = source_text.find('+', start);
    // For the last name plus is npos, and so large a count makes substr take the rest: "a+b" gives
    // a with plus = 1, then b from start = 2.
    std::string name = source_text.substr(start, plus - start);
    if (!name.empty()) {
      std::vector<std::string> found = copy_sources(name);
      if (found.empty()) return fail_with(msg::file_not_found(name));
      for (const std::string& f : found) {
        from.push_back(f);
        // Joined sources are text unless /B is given. A single one keeps mode 0, which leaves its
        // contents whole in the loop below.
        modes.push_back(joined ? (args[0].mode == 'B' ? 'B' : 'A') : args[0].mode);
      }
    }
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  if (from.empty()) return fail_with(msg::required_parameter_missing());
  // "COPY a+b" appends b to a.
  std::string target = args.size() == 2 ? find_dos_file(args[1].text) : (joined ? from[0] : ".");
  char target_mode = args.size() == 2 ? args[1].mode : args[0].mode;
  bool into_dir = is_directory(target);
  if (!into_dir && (joined || from.size() > 1))
    return concatenate(from, modes, target, joined && target_mode == 0 ? 'A' : target_mode);
  int copied = 0;
  for (size_t i = 0; i < from.size(); ++i) {
    const std::string& source = from[i];
    std::string to = into_dir ? target + "/" + base_name(source) : target;
    // Tested before the target is opened, because opening it for writing would empty the source. A
    // failure here or below ends the command, but files already copied stay.
    if (same_file(source, to)) return fail_with(msg::copy_onto_itself());
    bool text = modes[i] == 'A';
    // These cases may change the contents, cutting at a Ctrl-Z or adding one, so the file passes
    // through memory; otherwise copy_file moves it as it is.
    if (text || target_mode == 'A') {
      std::string data;
      if (!read_source(source, text, &data)) return fail_with(msg::cannot_copy(base_name(source)));
      if (target_mode == 'A') data += kCtrlZ;
      if (!write_target(to, data)) return fail_with(msg::cannot_copy(base_name(source)));
    } else if (!copy_file(source, to)) {
      return fail_with(msg::cannot_copy(base_name(source)));
    }
    ++copied;
  }
  out_line("        " + std::to_string(copied) + " file(s) copied");
  return 0;
}

int do_del(Shell&, const std::string& tail) {
  std::vector<std::string> args = words(tail);
  if (args.empty()) return fail_with(msg::required_parameter_missing());
  // A failure does not stop the rest: the remaining names are still tried, and rc keeps the code
  // of the last failure.
  int rc = 0;
  for (const std::string& name : args) {
    std::vector<std::string> files = sources(name);
    if (files.empty()) rc = fail_with(msg::file_not_found(name));
    for (const std::string& file : files) {
      if (::unlink(file.c_str()) != 0) rc = fail_with(msg::access_denied(base_name(file)));
    }
  }
  return rc;
}

int do_md(Shell&, const std::string& tail) {
  std::vector<std::string> args = words(tail);
  if (args.size() != 1) return missing_or_syntax(args.empty());
  // A name that dos_to_host maps to nothing fails here too, as mkdir refuses an empty path. The
  // host's umask trims the 0777.
  if (::mkdir(dos_to_host(args[0]).c_str(), 0777) != 0)
    return fail_with(msg::unable_to_create_directory());
  return 0;
}

int do_rd(Shell&, const std::string& tail) {
  std::vector<std::string> args = words(tail);
  if (args.size() != 1) return missing_or_syntax(args.empty());
  // rmdir removes only an empty directory, so one with contents fails here and is left as it was.
  if (::rmdir(find_dos_file(args[0]).c_str()) != 0)
    return fail_with(msg::cannot_remove_directory());
  return 0;
}

int do_ren(Shell&, const std::string& tail) {
  std::vector<std::string> args = words(tail);
  if (args.size() != 2 || has_wildcards(args[0]) || has_wildcards(args[1]) ||
      args[1].find_first_of("/\\:") != std::string::npos)
    return missing_or_syntax(args.size() < 2);
  // The new name stays in the old one's directory, as in DOS.
  std::string from = find_dos_file(args[0]);
  size_t slash = from.rfind('/');
  // The prefix keeps its slash: docs/a.txt renamed to b.txt gives docs/b.txt. Without a slash the
  // new name stands alone.
  std::string to = (slash == std::string::npos ? "" : from.substr(0, slash + 1)) + args[1];
  // rename would silently replace an existing file, so a taken name is refused first.
  if (::access(to.c_str(), F_OK) == 0 || ::rename(from.c_str(), to.c_str()) != 0)
    return fail_with(msg::duplicate_file_name());
  return 0;
}
