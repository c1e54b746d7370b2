// The run state: everything one run keeps, shared by every step, and the
// failure convention that every step follows.
#ifndef ZARVEL_RUN_RUNSTATE_H
#define ZARVEL_RUN_RUNSTATE_H

#include <string>

#include "platform/os2.h"

// Strings are empty until their step sets them; an empty Tempdir or
// Batname means "not set" (a set one is never empty).
extern std::string Exename;
extern std::string PQbasename;
extern std::string Pname;
extern std::string Errpname;
extern std::string Tempdir;
extern std::string Batname;
extern std::string Command;
extern std::string PgmTitle;
extern std::string PgmSettingsFile;
extern std::string PgmCmdLine;

// A handle that names no pipe.
constexpr HPIPE NO_PIPE = 0xFFFFFFFF;
extern HPIPE Piphand;
extern HPIPE Rcdpipe;

extern char RCstring[80];
extern char ObjBuf[100];

// The session once started (0: none), and whether the batch file is ours
// on disk: what the exit list's routine ends and removes.
extern ULONG Sessid;
extern int Batch_made;
// The errno of a failed write to standard output; 0 while none failed.
extern int Stdout_error;

extern int Opt_visible;
extern int Opt_foreground;
extern int Opt_settings;

// Ends the run with `status`: every end before main's own return comes
// through here.
[[noreturn]] void end_run(int status);

// Writes one message to standard error and ends the run with status -1.
// When the layer said what its last failure concerned, that comes first,
// on a line of its own.
[[noreturn]] void fail_run(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Puts end_of_run on the exit list.
void list_end_of_run();

// The exit list's routine: however the run ends (a failure, a signal),
// its session is ended and its batch file removed.
void end_of_run(ULONG termination);

// Makes a failed allocation end the run in the failure convention.
void install_memory_handler();

// Disconnects the pipes, deletes the batch file and releases the strings.
// Acts only on what exists, so it may run at any point of the run.
void cleanup();

#endif  // ZARVEL_RUN_RUNSTATE_H
