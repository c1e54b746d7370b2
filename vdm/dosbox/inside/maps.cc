#include "vdm/dosbox/inside/maps.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace maps {

char* read_all() {
  static char text[1 << 16];
  int fd =
      static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/proc/self/maps", O_RDONLY | O_CLOEXEC));
  if (fd < 0) return nullptr;
  size_t n = 0;
  for (ssize_t got; n < sizeof text - 2 && (got = ::read(fd, text + n, sizeof text - 2 - n)) > 0;)
    n += static_cast<size_t>(got);
  ::close(fd);
  // Lines as strings, and an empty one after the last.
  for (size_t i = 0; i < n; ++i)
    if (text[i] == '\n') text[i] = '\0';
  text[n] = '\0';
  text[n + 1] = '\0';
  return text;
}

}  // namespace maps
