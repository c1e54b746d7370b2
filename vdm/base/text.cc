/*
 * Tests and changes short texts, and searches the host's environment without regard to case, as
 * DOS names need.
 */
#include "vdm/base/text.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "platform/host.h"

extern char** environ;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_blank_text(const std::string& text) {
  for (char c : text) {
    if (!is_blank(c)) return false;
  }
  return true;
}

std::string trim_blanks(const std::string& text) { return trim(text, " \t\r"); }

std::string to_upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool is_dos_variable(const char* entry) {
  // zarvel's own, and the DOS settings that came from the environment.
  for (const char* prefix : {"ZARVEL_", "DOS_", "DOSBOX_"}) {
    // Case does not count, so "dos_engine=cold" is kept out as well.
    if (strncasecmp(entry, prefix, std::strlen(prefix)) == 0) return false;
  }
  return std::strpbrk(entry, "\r\n") == nullptr;
}

std::string lookup_env(const std::string& name, bool* found) {
  if (found != nullptr) *found = false;
  if (name.empty()) return "";
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    // Comparing lengths first keeps PATH from matching PATHEXT. If the host has both Path and
    // PATH, the first in environ wins.
    if (eq == nullptr || static_cast<size_t>(eq - *e) != name.size()) continue;
    if (strncasecmp(*e, name.c_str(), name.size()) == 0) {
      // This tells a variable set to nothing from one that is unset, as both return "".
      if (found != nullptr) *found = true;
      return eq + 1;
    }
  }
  return "";
}
