// Fuzz target: the DOS settings reader, on files of any bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/support/child.h"
#include "zarvel/invocation/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // More than this could hold over 4096 bytes of strings, and the reader
  // then ends the process by design (its own unit tests cover that).
  if (size > 4000) return 0;
  // One scratch file for the whole run, removed at its end.
  static char path[] = "/tmp/zarvel-fuzz-settings-XXXXXX";
  static bool made = [] {
    int fd = ::mkstemp(path);
    if (fd < 0) std::abort();
    ::close(fd);
    std::atexit([] { ::unlink(path); });
    return true;
  }();
  (void)made;
  write_file(path, std::string(reinterpret_cast<const char*>(data), size));
  std::string block = get_dos_settings(path);
  // The block is strings ended by NULs and one more NUL, within its room.
  if (block.empty() || block.back() != '\0' || block.size() > 4097) std::abort();
  if (block.size() >= 2 && block[block.size() - 2] != '\0') std::abort();
  return 0;
}
