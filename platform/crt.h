// The parts of the OS/2 C run-time that zarvel relies on beyond ISO C++.
//
// Streams opened here are ordinary FILE* streams. In text mode a "\n" is
// written as CR LF, and on reading CR LF becomes "\n" and a Ctrl-Z that is
// the last byte of the file is dropped. File names may have OS/2 form
// (drive letter, backslashes); see hostpath.h for how they map to the host.
//
// Standard output and standard error start in text mode. Redirected to a
// file or pipe they are buffered in blocks of 5120 bytes; on a terminal each
// output call's text goes out when the call returns. An exit status outside
// 0 to 255 reaches the system as 255. A write to a pipe without a reader
// fails instead of ending the process.
#ifndef ZARVEL_PLATFORM_CRT_H
#define ZARVEL_PLATFORM_CRT_H

#include <cstdio>
#include <string>
#include <vector>

#include "platform/args.h"

namespace crt {

enum : int {
  O_TEXT = 0x4000,
  O_BINARY = 0x8000,
};

// Switches a stream between text and binary mode. Returns the previous
// mode, or -1 on failure.
int setmode(std::FILE* stream, int mode);

// Like fopen: mode "r", "w" or "a", "+" allowed, "b" for binary mode.
std::FILE* fopen(const char* name, const char* mode);

// Creates a new text file for writing that only its owner can read (0600),
// exclusively: a stale regular file of the caller's own under the name is
// removed first; a symbolic link, FIFO, device or another user's file is
// never followed, written or removed, and the call then fails. Returns
// null on failure.
std::FILE* fopen_private(const char* name);

// The directory for files of the caller's alone, ending with a backslash:
// the run directory of the process (made 0700 on first use), as a host
// path, which OS/2 names let pass. Empty, with last_failure() telling why,
// when none can be had.
std::string private_tempdir();

// Whether `dir` (OS/2 form) is one that only the caller can change: after
// its links are resolved, it and every directory above it belong to the
// caller or root and no one else may write them, unless sticky and root's
// (as /tmp). 0 when it is; -1, with last_failure() telling why, when not.
int check_private_dir(const char* dir);

// Whether a terminating signal is ending the process: the run-time lets
// the program finish writing what it has read, then ends it by that
// signal, so what the program would say of a session it ended is noise.
bool interrupted();

// What the last failing call of this thread had to say of its failure:
// the file or directory and the host's reason ("cannot write
// /srv/x/n1.bat: Permission denied"). Empty when it said nothing. Reading
// it clears it.
std::string last_failure();

// access(): mode 0 tests existence. Returns 0 when the test passes.
int access(const char* name, int mode);

}  // namespace crt

#endif  // ZARVEL_PLATFORM_CRT_H
