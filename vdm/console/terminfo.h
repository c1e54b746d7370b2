// What a terminal can be told, from its terminfo entry (TERM): the
// sequences that draw a DOS screen in it.
#ifndef ZARVEL_VDM_CONSOLE_TERMINFO_H
#define ZARVEL_VDM_CONSOLE_TERMINFO_H

#include <string>

struct TerminalCaps {
  std::string enter, leave;  // the alternate screen (smcup, rmcup)
  std::string clear;         // the screen cleared, the cursor at the top
  std::string hide, show;    // the cursor (civis, cnorm)
  std::string plain;         // no colours, no attributes (sgr0)
  std::string bold, blink;
  int colours = 0;  // how many foreground colours setaf takes
  // With parameters, for the functions below.
  std::string cup, setaf, setab;
};

// The capabilities of terminal type `term` (TERM when null): false when
// it has no entry, or cannot place its cursor, so a screen cannot be
// drawn in it.
bool terminal_caps(const char* term, TerminalCaps* caps);

std::string cursor_to(const TerminalCaps& caps, int row, int column);
std::string foreground(const TerminalCaps& caps, int colour);
std::string background(const TerminalCaps& caps, int colour);

#endif  // ZARVEL_VDM_CONSOLE_TERMINFO_H
