#include "vdm/dosbox/inside/cycles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vdm/dosbox/inside/maps.h"

namespace cycles {

namespace {

// Where the maximum is, given the marker at `at`, or null: the share and
// the old maximum lie between them, going up or going down.
__attribute__((no_sanitize_address)) std::int32_t* max_beside(std::int32_t* at, std::int32_t* begin, std::int32_t* end) {
  if (end - at > 3 && at[1] == kShareUsed && at[2] == kStartMax) return at + 3;
  if (at - begin >= 3 && at[-1] == kShareUsed && at[-2] == kStartMax) return at - 3;
  return nullptr;
}

// The maximum beside the last marker in [begin, end), counting markers
// in *markers: one beside which it is not counts as well. Both read the
// whole mapping, between and across the objects in it, which
// AddressSanitizer would take for overflows.
__attribute__((no_sanitize_address)) std::int32_t* scan(std::int32_t* begin, std::int32_t* end, int* markers) {
  std::int32_t* found = nullptr;
  for (std::int32_t* at = begin; at < end; ++at) {
    if (*at != kLimitMarker) continue;
    ++*markers;
    found = max_beside(at, begin, end);
  }
  return found;
}

}  // namespace

std::int32_t* find_max_in(std::int32_t* begin, std::int32_t* end) {
  int markers = 0;
  std::int32_t* max = scan(begin, end, &markers);
  return markers == 1 ? max : nullptr;
}

std::int32_t* find_max() {
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return nullptr;
  exe[n] = '\0';
  std::int32_t* max = nullptr;
  int markers = 0;
  maps::for_each([&](const maps::Mapping& m) {
    if (std::strcmp(m.path, exe) != 0 || std::strcmp(m.perms, "rw-p") != 0) return;
    std::int32_t* found = scan(reinterpret_cast<std::int32_t*>(m.start),
                               reinterpret_cast<std::int32_t*>(m.end), &markers);
    if (found != nullptr) max = found;
  });
  return markers == 1 ? max : nullptr;
}

void keep_if_faster(const char* path, std::int32_t speed) {
  char text[16] = {};
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got > 0 && std::atol(text) >= speed) return;
  }
  char part[4096 + 16];
  std::snprintf(part, sizeof part, "%s.%d", path, static_cast<int>(::getpid()));
  int n = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(speed));
  fd = ::open(part, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool written = ::write(fd, text, static_cast<size_t>(n)) == n;
  ::close(fd);
  if (!written || ::rename(part, path) != 0) ::unlink(part);
}

}  // namespace cycles
