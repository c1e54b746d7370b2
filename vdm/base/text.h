// Small text and environment helpers of the DOS session.
#ifndef ZARVEL_VDM_BASE_TEXT_H
#define ZARVEL_VDM_BASE_TEXT_H

#include <string>

bool is_blank(char c);  // a blank or a tab

// Whether a text is empty or only blanks and tabs.
bool is_blank_text(const std::string& text);

// The text without the blanks, tabs and CRs at either end.
std::string trim_blanks(const std::string& text);

// The text with 'a' to 'z' in upper case.
std::string to_upper(std::string text);

// An environment variable by name, in any case; empty when unset.
std::string lookup_env(const std::string& name, bool* found = nullptr);
// Whether an environment entry (NAME=value) is one of the DOS
// environment's, which SET shows and %NAME% expands: none of zarvel's own
// (ZARVEL_*), no DOS setting (DOS_*, DOSBOX_*), no value holding a line
// break.
bool is_dos_variable(const char* entry);

#endif  // ZARVEL_VDM_BASE_TEXT_H
