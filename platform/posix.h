// Helpers shared by the POSIX implementation files of the layer. Nothing
// outside platform/ includes this.
#ifndef ZARVEL_PLATFORM_POSIX_H
#define ZARVEL_PLATFORM_POSIX_H

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "platform/host.h"
#include "platform/os2.h"

// The one errno -> OS/2 error table.
APIRET error_from_errno(int err);

// Opens the pipe directory (creating it 0700 when missing) and checks that
// it is a directory of our own that no one else can write. Returns a
// descriptor for it in *dir_fd (close-on-exec), or ERROR_ACCESS_DENIED
// when the check fails.
APIRET open_pipe_dir(int* dir_fd, std::string* path);

// Sessions started by this process, for bounded waits on their pipes.
void note_session_started(pid_t pid);
bool any_session_started();
bool all_sessions_ended();
// Kills what is left of each session whose processor has ended.
void end_ended_sessions();

// Text-mode streams over a descriptor. `text` selects the CR LF rules;
// `owns_fd` closes the descriptor with the stream.
std::FILE* open_fd_stream(int fd, bool text, bool owns_fd, const char* mode);
// Changes the mode of a stream made by open_fd_stream; returns the previous
// mode (crt::O_TEXT or crt::O_BINARY) or -1 for any other stream.
int set_stream_text(std::FILE* stream, bool text);

#endif  // ZARVEL_PLATFORM_POSIX_H
