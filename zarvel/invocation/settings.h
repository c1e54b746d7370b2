// The DOS settings file named with -s.
#ifndef ZARVEL_INVOCATION_SETTINGS_H
#define ZARVEL_INVOCATION_SETTINGS_H

#include <string>

// Reads the file as text into a settings block: each piece of a line (up
// to 79 characters, without its line end) as a string ended by a NUL, and
// one more NUL after the last. The strings may take 4096 bytes with their
// NULs. Returns only on success; a failure ends the run.
std::string get_dos_settings(const char* file_name);

#endif  // ZARVEL_INVOCATION_SETTINGS_H
