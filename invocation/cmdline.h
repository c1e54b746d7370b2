// What the user typed: options, the DOS command, and where the batch file
// goes.
#ifndef ZARVEL_INVOCATION_CMDLINE_H
#define ZARVEL_INVOCATION_CMDLINE_H

#include <string>

// Sets the option flags, PgmSettingsFile, Tempdir (for -t), Command and
// PgmTitle. Returns only for a usable invocation; otherwise it ends the run.
void process_cmdline(int argc, char* argv[]);

// Prints the usage line, cleans up and ends the run.
[[noreturn]] void usage();

// The directory from ZARVEL_TEMP, TEMP or TMP, ending with a backslash;
// empty when none of them is set.
std::string get_tempdir();

#endif  // ZARVEL_INVOCATION_CMDLINE_H
