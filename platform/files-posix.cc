// The run-time's file calls on POSIX: OS/2 names, text or binary streams.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/crt.h"
#include "platform/hostpath.h"
#include "platform/no_destroy.h"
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

namespace {

// Written once before the file exists; read by a signal handler.
char private_file[4096];

}  // namespace

void note_private_file(const std::string& path) {
  if (path.size() >= sizeof private_file) return;
  std::memcpy(private_file, path.c_str(), path.size() + 1);
}

namespace {

// The text file last opened for reading: what a session's settings were
// read from, for the session to name in its warnings.
std::mutex read_mutex;
NoDestroy<std::string> last_read;

}  // namespace

std::string last_text_file_read() {
  std::lock_guard<std::mutex> lock(read_mutex);
  return *last_read;
}

void remove_private_file_now() {
  if (private_file[0] != '\0') ::syscall(SYS_unlink, private_file);
}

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
  if (m.text && (m.flags & O_ACCMODE) == O_RDONLY) {
    char* real = ::realpath(host_path(name).c_str(), nullptr);
    std::lock_guard<std::mutex> lock(read_mutex);
    *last_read = real != nullptr ? real : "";
    std::free(real);
  }
  return stream_or_close(fd, m.text, cookie_mode(m.flags));
}

std::FILE* fopen_private(const char* name) {
  std::string path = host_path(name);
  // A file of our own under the name is a left-over of a run that was
  // killed; anything else under it is someone else's, and stays.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      note_failure("cannot write " + path + ": " +
                   (S_ISREG(st.st_mode) ? "another user's file is in the way"
                                        : "something that is not a file is in the way"));
      errno = EEXIST;
      return nullptr;
    }
    ::unlink(path.c_str());
  }
  // Created afresh and exclusively: nobody can have put a link, or opened
  // the file, before us.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    int err = errno;
    note_failure("cannot write " + path + ": " + std::strerror(err));
    errno = err;
    return nullptr;
  }
  note_private_file(path);
  return stream_or_close(fd, true, "w");
}

int check_private_dir(const char* dir) {
  std::string path = host_path(dir);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty()) path = ".";
  std::string resolved = real_path(path);
  if (resolved.empty()) {
    note_failure(path + ": " + std::strerror(errno));
    return -1;
  }
  struct stat st;
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    note_failure(path + ": Not a directory");
    return -1;
  }
  std::string why = path_unsafe_reason(resolved);
  if (!why.empty()) {
    note_failure(path + " refused: " + why);
    return -1;
  }
  return 0;
}

int access(const char* name, int mode) {
  std::string path = host_path(name);
  if (::access(path.c_str(), mode) == 0) return 0;
  int err = errno;
  note_failure((path.empty() ? std::string("an empty name") : path) + ": " + std::strerror(err));
  errno = err;
  return -1;
}

}  // namespace crt
