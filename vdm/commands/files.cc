// The internal commands that work on files: COPY, DEL/ERASE, MD/MKDIR,
// RD/RMDIR and REN/RENAME.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/hostpath.h"
#include "vdm/commands/commands.h"
#include "vdm/dosfiles.h"
#include "vdm/messages.h"
#include "vdm/output.h"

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

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool copy_file(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool ok = out >= 0 && copy_fd(in, out) == CopyEnd::kDone;
  ::close(in);
  if (out >= 0 && ::close(out) != 0) ok = false;
  return ok;
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The sources of COPY or DEL: what a pattern matches, or the one file.
std::vector<std::string> sources(const std::string& name) {
  if (has_wildcards(name)) return match_dos_files(name);
  std::string path = find_dos_file(name);
  if (!is_regular(path)) return {};
  return {path};
}

int missing_or_syntax(bool missing) {
  return fail_with(missing ? msg::required_parameter_missing() : msg::syntax_error());
}

}  // namespace

int do_copy(Shell&, const std::string& tail) {
  std::vector<std::string> args = words(tail);
  if (args.empty() || args.size() > 2 || tail.find('+') != std::string::npos)
    return missing_or_syntax(args.empty());
  std::vector<std::string> from = sources(args[0]);
  if (from.empty()) return fail_with(msg::file_not_found(args[0]));
  std::string target = args.size() == 2 ? find_dos_file(args[1]) : ".";
  bool into_dir = is_directory(target);
  if (!into_dir && from.size() > 1) return fail_with(msg::cannot_copy_several());
  int copied = 0;
  for (const std::string& source : from) {
    std::string to = into_dir ? target + "/" + base_name(source) : target;
    if (same_file(source, to)) return fail_with(msg::copy_onto_itself());
    if (!copy_file(source, to)) return fail_with(msg::cannot_copy(base_name(source)));
    ++copied;
  }
  out_line("        " + std::to_string(copied) + " file(s) copied");
  return 0;
}

int do_del(Shell&, const std::string& tail) {
  std::vector<std::string> args = words(tail);
  if (args.empty()) return fail_with(msg::required_parameter_missing());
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
  if (::mkdir(host_path(args[0]).c_str(), 0777) != 0)
    return fail_with(msg::unable_to_create_directory());
  return 0;
}

int do_rd(Shell&, const std::string& tail) {
  std::vector<std::string> args = words(tail);
  if (args.size() != 1) return missing_or_syntax(args.empty());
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
  std::string to = (slash == std::string::npos ? "" : from.substr(0, slash + 1)) + args[1];
  if (::access(to.c_str(), F_OK) == 0 || ::rename(from.c_str(), to.c_str()) != 0)
    return fail_with(msg::duplicate_file_name());
  return 0;
}

