#include "platform/vdm/output.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

bool write_fd(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool out_line(const std::string& text) { return write_fd(1, text + "\r\n"); }

void err_line(const std::string& text) { write_fd(2, text + "\r\n"); }

std::string dos_cwd() {
  char buf[PATH_MAX];
  std::string path = ::getcwd(buf, sizeof buf) ? buf : "/";
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "C:" + path;
}
