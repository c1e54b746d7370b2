#include "zarvel/run/names.h"

#include <cstdio>
#include <cstring>

#include "platform/os2.h"
#include "zarvel/run/runstate.h"

namespace {

const char kPipePrefix[] = "\\PIPE\\";

// Only 'A' to 'Z': no code page is consulted.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? c + 0x20 : c; }

bool is_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

}  // namespace

std::string get_exename(char* invocation_name) {
  // A program may be started with no arguments at all.
  if (invocation_name == nullptr) return "";
  for (size_t i = std::strlen(invocation_name); i-- > 0;) {
    invocation_name[i] = lower_ascii(invocation_name[i]);
    if (is_separator(invocation_name[i])) return invocation_name + i + 1;
    if (i == 0) return invocation_name;
  }
  return "";
}

std::string get_basename() {
  PTIB tib;
  PPIB pib;
  APIRET rc = DosGetInfoBlocks(&tib, &pib);
  // Without the process id no name of the run can be formed.
  if (rc != NO_ERROR)
    fail_run("%s: DosGetInfoBlocks failed (%ld)\n", Exename.c_str(), static_cast<long>(rc));
  char text[16];
  std::snprintf(text, sizeof text, "n%u", static_cast<unsigned>(pib->pib_ulpid));
  return text;
}

std::string make_npipename(const std::string& basename) { return kPipePrefix + basename; }

std::string make_rcdname(const std::string& basename) { return kPipePrefix + ("e" + basename); }

std::string make_batname(const std::string& basename, const std::string& dir) {
  return dir + basename + ".bat";
}
