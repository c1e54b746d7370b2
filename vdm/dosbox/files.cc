/*
 * Both the text overload and the atomic replacement go through the one routine that truncates and
 * fills a file, so its result decides whether the rename happens.
 */
#include "vdm/dosbox/files.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/host.h"

bool write_whole_file(const std::string& path, const void* data, size_t size) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.ok()) return false;
  bool ok = write_all(fd.get(), static_cast<const char*>(data), size);
  // The close comes first so that it runs even after a failed write; an error reported only at
  // close also makes the result false.
  return ::close(fd.release()) == 0 && ok;
}

bool write_whole_file(const std::string& path, const std::string& text) {
  return write_whole_file(path, text.data(), text.size());
}

bool write_file_atomically(const std::string& path, const std::string& text) {
  std::string temp = path + ".new";
  if (write_whole_file(temp, text) && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());  // a full disk leaves no part behind
  return false;
}

std::string read_small_file(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return "";
  char buf[4096];
  ssize_t n = ::read(fd.get(), buf, sizeof buf);
  // The explicit length keeps zero bytes, such as those between a command line's arguments; an
  // empty file and a failed read both give "".
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}
