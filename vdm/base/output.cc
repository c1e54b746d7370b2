/*
 * Moves whole texts and streams to descriptors through write_all, with no buffer kept between
 * calls.
 */
#include "vdm/base/output.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/host.h"
#include "vdm/base/text.h"

bool write_fd(int fd, const std::string& text) { return write_all(fd, text.data(), text.size()); }

CopyEnd copy_fd(int from, int to) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    // A signal may interrupt a read before any byte came; nothing is lost, so it is tried again
    // instead of being reported as kReadFailed.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CopyEnd::kReadFailed;
    if (n == 0) return CopyEnd::kDone;
    if (!write_all(to, buf, static_cast<size_t>(n))) return CopyEnd::kWriteFailed;
  }
}

bool out_line(const std::string& text) { return write_fd(1, text + "\r\n"); }

void err_line(const std::string& text) { write_fd(2, text + "\r\n"); }

// DOS shows its names in upper case, whatever the host's are.
