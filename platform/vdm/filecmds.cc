// The internal commands that work on files: COPY, DEL/ERASE, MD/MKDIR,
// RD/RMDIR and REN/RENAME.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/hostpath.h"
#include "platform/vdm/builtins.h"
#include "platform/vdm/dosfiles.h"
#include "platform/vdm/output.h"

namespace {

// The words of a command's tail, switches (/Y, /Q, ...) left out.
std::vector<std::string> words(const std::string& tail) {
  // " /Y a.txt b.txt" gives "a.txt" and "b.txt". Trailing blanks produce one empty word, which is
  // dropped like a switch.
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

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Compares device and inode, so two spellings, a symbolic link or a hard link to one file count as
// the same. A file that does not exist equals nothing, which lets a copy create its target.
bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool copy_file(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_TRUNC empties an existing target at once, so do_copy must rule out source and target being
  // the same file before it calls this.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = out >= 0 && copy_fd(in, out) == CopyEnd::kDone;
  ::close(in);
  // A delayed write error may show up only at close, so a failed close of the target fails the
  // copy.
  if (out >= 0 && ::close(out) != 0) ok = false;
  return ok;
}

// Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole string is returned.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The sources of COPY or DEL: what a pattern matches, or the one file.
std::vector<std::string> sources(const std::string& name) {
  // An empty result means nothing was found. A plain name that is a directory or a device also
  // gives an empty result, so COPY and DEL report it as not found.
  if (has_wildcards(name)) return match_dos_files(name);
  std::string path = find_dos_file(name);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {path};
}

int do_copy(Shell&, const std::string& tail) {
  std::vector<std::string> args = words(tail);
  // A '+' anywhere in the tail is refused, so joining files is not supported.
  if (args.empty() || args.size() > 2 || tail.find('+') != std::string::npos) {
    err_line(args.empty() ? "Required parameter missing" : "Syntax error");
    return 1;
  }
  std::vector<std::string> from = sources(args[0]);
  if (from.empty()) {
    err_line("File not found - " + args[0]);
    return 1;
  }
  // With one argument the target is the current directory.
  std::string target = args.size() == 2 ? find_dos_file(args[1]) : ".";
  bool into_dir = is_directory(target);
  // Without this check each source would overwrite the one before it in the single target.
  if (!into_dir && from.size() > 1) {
    err_line("Cannot copy several files into one");
    return 1;
  }
  int copied = 0;
  for (const std::string& source : from) {
    // For the source "sub/a.txt" and the target directory "out" this gives "out/a.txt".
    std::string to = into_dir ? target + "/" + base_name(source) : target;
    // The first failure ends the command. Files copied earlier stay in place, and no count is
    // printed.
    if (same_file(source, to)) {
      err_line("File cannot be copied onto itself");
      return 1;
    }
    if (!copy_file(source, to)) {
      err_line("Cannot copy " + base_name(source));
      return 1;
    }
    ++copied;
  }
  out_line("        " + std::to_string(copied) + " file(s) copied");
  return 0;
}

int do_del(Shell&, const std::string& tail) {
  std::vector<std::string> args = words(tail);
  if (args.empty()) {
    err_line("Required parameter missing");
    return 1;
  }
  int rc = 0;
  // DEL goes on after a failure, unlike COPY: each name is tried, and one miss or refusal is
  // enough to return 1.
  for (const std::string& name : args) {
    std::vector<std::string> files = sources(name);
    if (files.empty()) {
      err_line("File not found - " + name);
      rc = 1;
    }
    for (const std::string& file : files) {
      if (::unlink(file.c_str()) != 0) {
        err_line("Access denied - " + base_name(file));
        rc = 1;
      }
    }
  }
  return rc;
}

int do_md(Shell&, const std::string& tail) {
  std::vector<std::string> args = words(tail);
  if (args.size() != 1) {
    err_line(args.empty() ? "Required parameter missing" : "Syntax error");
    return 1;
  }
  // The umask narrows 0777. An existing name and a missing parent directory both end in the same
  // message.
  if (::mkdir(host_path(args[0]).c_str(), 0777) != 0) {
    err_line("Unable to create directory");
    return 1;
  }
  return 0;
}

int do_rd(Shell&, const std::string& tail) {
  std::vector<std::string> args = words(tail);
  if (args.size() != 1) {
    err_line(args.empty() ? "Required parameter missing" : "Syntax error");
    return 1;
  }
  // rmdir removes only an empty directory, so RD never deletes files.
  if (::rmdir(find_dos_file(args[0]).c_str()) != 0) {
    err_line("Invalid path, not directory, or directory not empty");
    return 1;
  }
  return 0;
}

int do_ren(Shell&, const std::string& tail) {
  std::vector<std::string> args = words(tail);
  // A separator or drive in the new name is refused, because REN must not move the file to another
  // directory.
  if (args.size() != 2 || has_wildcards(args[0]) || has_wildcards(args[1]) ||
      args[1].find_first_of("/\\:") != std::string::npos) {
    err_line(args.size() < 2 ? "Required parameter missing" : "Syntax error");
    return 1;
  }
  // The new name stays in the old one's directory, as in DOS.
  std::string from = find_dos_file(args[0]);
  size_t slash = from.rfind('/');
  // Renaming "sub/a.txt" to "b.txt" gives "sub/b.txt". Without a slash the new name is used as it
  // is.
  std::string to = (slash == std::string::npos ? "" : from.substr(0, slash + 1)) + args[1];
  // rename would silently replace an existing file, so the new name is checked first.
  if (::access(to.c_str(), F_OK) == 0 || ::rename(from.c_str(), to.c_str()) != 0) {
    err_line("Duplicate file name or file not found");
    return 1;
  }
  return 0;
}

}  // namespace

// The extern declarations in builtins.h give this table and its count external linkage; without
// that header, const would keep them local to this file.
const Builtin kFileBuiltins[] = {
    {"COPY", do_copy, false}, {"DEL", do_del, false},  {"ERASE", do_del, false},
    {"MD", do_md, false},     {"MKDIR", do_md, false}, {"RD", do_rd, false},
    {"RMDIR", do_rd, false},  {"REN", do_ren, false},  {"RENAME", do_ren, false},
};
// Users of the header see an array of unknown size, so the count is computed here and follows the
// rows.
const size_t kFileBuiltinCount = sizeof kFileBuiltins / sizeof kFileBuiltins[0];
