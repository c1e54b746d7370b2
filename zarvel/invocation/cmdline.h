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
// when none of them is set, the run's private directory from the layer.
std::string get_tempdir();

// Ends the run when Tempdir is a directory that someone else could change
// (a shared build tree, say), before anything is written to it.
void check_tempdir();

#endif  // ZARVEL_INVOCATION_CMDLINE_H
