/*
 * Turns a text file into one block of NUL-ended strings, ending the run when the file cannot be
 * opened or holds too much.
 */
#include "zarvel/invocation/settings.h"

#include <cstdio>
#include <cstring>

#include "platform/crt.h"
#include "zarvel/run/runstate.h"

namespace {

constexpr size_t kStringRoom = 4096;  // the strings with their NULs
constexpr int kPieceBuffer = 80;      // so one piece is at most 79 characters

}  // namespace

std::string get_dos_settings(const char* file_name) {
  std::string block;
  block.reserve(kStringRoom + 1);
  std::FILE* file = crt::fopen(file_name, "r");
  if (file == nullptr)
    fail_run("%s: Error opening DOS Settings file %s.\n", Exename.c_str(), file_name);
  char piece[kPieceBuffer];
  // A 100-character line arrives as two pieces, of 79 and 21 characters; only the second has a
  // newline to cut.
  while (std::fgets(piece, sizeof piece, file) != nullptr) {
    size_t length = std::strlen(piece);
    if (length > 0 && piece[length - 1] == '\n') --length;
    // The 1 counts this string's NUL; the block's closing NUL is outside the limit.
    if (block.size() + length + 1 > kStringRoom)
      fail_run("%s: Too many settings.\n", Exename.c_str());
    block.append(piece, length);
    block += '\0';
  }
  std::fclose(file);
  block += '\0';
  block.shrink_to_fit();
  return block;
}
