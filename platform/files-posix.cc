// The run-time's file calls on POSIX: OS/2 names, text or binary streams.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/crt.h"
#include "platform/hostpath.h"
#include "platform/posix.h"

namespace {

struct OpenMode {
  int flags;
  bool text;
};

bool parse_mode(const char* mode, OpenMode* out) {
  bool plus = std::strchr(mode, '+') != nullptr;
  out->text = std::strchr(mode, 'b') == nullptr;
  switch (mode[0]) {
    case 'r':
      out->flags = plus ? O_RDWR : O_RDONLY;
      return true;
    case 'w':
      out->flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      return true;
    case 'a':
      out->flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      return true;
    default:
      return false;
  }
}

// fopencookie wants a mode it understands; it is only told the access.
const char* cookie_mode(int flags) {
  switch (flags & O_ACCMODE) {
    case O_RDONLY:
      return "r";
    case O_WRONLY:
      return (flags & O_APPEND) ? "a" : "w";
    default:
      return "r+";
  }
}

std::FILE* stream_or_close(int fd, bool text, const char* mode) {
  std::FILE* stream = open_fd_stream(fd, text, true, mode);
  if (stream == nullptr) {
    int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return stream;
}

}  // namespace

namespace crt {

std::FILE* fopen(const char* name, const char* mode) {
  OpenMode m;
  if (!parse_mode(mode, &m)) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = ::open(host_path(name).c_str(), m.flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  // The OS/2 run-time does not open a directory as a file.
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return nullptr;
  }
  return stream_or_close(fd, m.text, cookie_mode(m.flags));
}

std::FILE* fopen_private(const char* name) {
  // O_NONBLOCK keeps a FIFO under the name from blocking the open; the
  // checks below refuse it anyway.
  int fd = ::open(host_path(name).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                  0600);
  if (fd < 0) return nullptr;
  struct stat st;
  bool ours =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
  if (!ours || ::ftruncate(fd, 0) != 0 || ::fchmod(fd, 0600) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    errno = EACCES;
    return nullptr;
  }
  return stream_or_close(fd, true, "w");
}

int access(const char* name, int mode) { return ::access(host_path(name).c_str(), mode); }

}  // namespace crt
