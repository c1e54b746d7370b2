/*
 * Writes the session's text to standard output and standard error with CR LF line ends, and gives
 * the current directory in DOS form.
 */
#include "platform/vdm/output.h"

#include <unistd.h>

#include <climits>

#include "platform/posix.h"

bool write_fd(int fd, const std::string& text) { return write_all(fd, text.data(), text.size()); }

bool out_line(const std::string& text) { return write_fd(1, text + "\r\n"); }

void err_line(const std::string& text) { write_fd(2, text + "\r\n"); }

// "/home/x" becomes "C:\home\x".
std::string dos_cwd() {
  char buf[PATH_MAX];
  std::string path = ::getcwd(buf, sizeof buf) ? buf : "/";
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "C:" + path;
}
