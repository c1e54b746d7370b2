// Fuzz target: the run-time's argument splitter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/crt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args = crt::split_args(text);
  size_t total = 0;
  for (const std::string& a : args) total += a.size();
  // Splitting only removes characters: separators, quotes, backslashes.
  if (total > text.size()) std::abort();
  // A text without quotes and backslashes splits at blanks alone.
  if (text.find_first_of("\"\\") == std::string::npos) {
    std::string joined;
    for (const std::string& a : args) joined += a;
    std::string no_blanks;
    for (char c : text)
      if (c != ' ' && c != '\t') no_blanks += c;
    if (joined != no_blanks) std::abort();
  }
  return 0;
}
