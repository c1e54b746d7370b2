#include "vdm/console/terminfo.h"

#include <cstdlib>
#include <cstring>

// Last: term.h defines names such as `columns` and `lines` as macros.
#include <curses.h>
#include <term.h>

namespace {

// A capability's bytes without its padding ("$<5>", a delay that tputs
// would make for a slow terminal of old, and no byte to send).
std::string without_padding(const char* s) {
  std::string out;
  for (; *s != '\0'; ++s) {
    const char* end = s[0] == '$' && s[1] == '<' ? std::strchr(s, '>') : nullptr;
    if (end != nullptr)
      s = end;
    else
      out += *s;
  }
  return out;
}

std::string string_cap(const char* name) {
  char* s = tigetstr(name);
  return s == nullptr || s == reinterpret_cast<char*>(-1) ? "" : without_padding(s);
}

std::string with(const std::string& cap, int a, int b = 0) {
  if (cap.empty()) return "";
  char* s = tiparm(cap.c_str(), a, b);
  return s != nullptr ? without_padding(s) : "";
}

}  // namespace

bool terminal_caps(const char* term, TerminalCaps* caps) {
  if (term == nullptr) term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return false;
  int error = 0;
  // No output descriptor: the entry only, nothing of the terminal's state.
  if (setupterm(term, -1, &error) != OK) return false;
  caps->enter = string_cap("smcup");
  caps->leave = string_cap("rmcup");
  caps->clear = string_cap("clear");
  caps->hide = string_cap("civis");
  caps->show = string_cap("cnorm");
  caps->plain = string_cap("sgr0");
  caps->bold = string_cap("bold");
  caps->blink = string_cap("blink");
  caps->cup = string_cap("cup");
  caps->setaf = string_cap("setaf");
  caps->setab = string_cap("setab");
  int colours = tigetnum("colors");
  caps->colours = colours > 0 ? colours : 0;
  del_curterm(cur_term);
  return !caps->cup.empty() && !caps->clear.empty();
}

std::string cursor_to(const TerminalCaps& caps, int row, int column) {
  return with(caps.cup, row, column);
}

std::string foreground(const TerminalCaps& caps, int colour) { return with(caps.setaf, colour); }

std::string background(const TerminalCaps& caps, int colour) { return with(caps.setab, colour); }
