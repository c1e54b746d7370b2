// Helpers shared by the POSIX implementation files of the layer. Nothing
// outside platform/ includes this.
#ifndef ZARVEL_PLATFORM_POSIX_H
#define ZARVEL_PLATFORM_POSIX_H

#include <signal.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

#include "platform/host.h"
#include "platform/os2.h"

// The one errno -> OS/2 error table.
APIRET error_from_errno(int err);

// Keeps a description of the failing call, naming the file or directory
// and the host's reason, for crt::last_failure().
void note_failure(const std::string& text);

// The process's run directory (made on first use, 0700, inside the user's
// pipe directory): a descriptor for it (close-on-exec, kept open) and its
// resolved path. ERROR_ACCESS_DENIED, with a noted failure, when no safe
// pipe directory can be had.
APIRET open_run_dir(int* dir_fd, std::string* path);
// Its path, or "" before it is made.
std::string run_dir_path();
// The last file made by crt::fopen_private, which a process ended by a
// signal removes (by a system call alone) if the program could not.
void note_private_file(const std::string& path);
void remove_private_file_now();

// Removes it with everything in it; at exit. The _now form uses system
// calls alone, as the signal thread (which takes no lock) or a reaper may.
void remove_run_dir();
void remove_run_dir_now();
// Removes `name` under the directory `parent_fd` with what it holds,
// `depth` levels of directories down; system calls alone.
void remove_tree_now(int parent_fd, const char* name, int depth);
// How deep a run's directory goes: a DOS program's run directory in it
// holds Y/ and boot/Y/.
constexpr int kRunDirDepth = 4;

// The end of the process. run_exit_list runs the exit list's routines,
// once; signal_ending_process is the signal that is ending the process, or
// 0; die_by_signal ends it by that signal (from any thread).
void run_exit_list(ULONG termination);
// Makes the end of the process run the exit list, remove the run directory
// and tell the reapers; once, whoever asks first.
void register_end_of_process();
int signal_ending_process();
[[noreturn]] void die_by_signal(int sig);

// The signal thread (signals-posix.cc): the ending signals (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT) and job control (SIGTSTP, SIGCONT) are
// blocked in every thread and taken there, and SIGTTIN and SIGTTOU are
// passed on to it (pass_terminal_stops_to). hold_loop_signals
// blocks them in the calling thread until then; the thread starts once,
// by the first that asks; loop_signals is that set. held_ending_signal is
// an ending signal held back while no thread took it, or 0.
void hold_loop_signals();
void start_signal_thread();
int held_ending_signal();
sigset_t loop_signals();
// What it calls. An ending signal: the first asks the sessions to end and
// returns the grace they have, in seconds; a second, or the grace over,
// ends them and the process at once.
unsigned begin_ending(int sig);
[[noreturn]] void end_process_now();
// A stop: SIGTSTP to each session's processor, a wait until each has
// stopped, then SIGSTOP to the groups; the thread then stops the process.
void stop_sessions();

// Sessions started by this process, for bounded waits on their pipes.
bool any_session_started();
bool all_sessions_ended();
// Kills what is left of each session whose processor has ended.
void end_ended_sessions();
// Sends `sig` to the process group of every session not yet waited for;
// it takes no lock, for the signal thread.
void signal_session_groups(int sig);

// The terminal a session typed into gets back the modes it had when the
// session started: its processor puts it in raw mode for a DOS program,
// and may be killed, or zarvel interrupted, before that is undone. It
// takes no lock, for the signal thread.
void restore_session_terminal();
// The longest grace a session's DOS program has to end once interrupted
// (its DOS_BREAK_GRACE), in whole seconds; read with no lock.
unsigned session_break_grace_s();
// Tells each session's reaper that the session was seen to, so that it
// ends without touching it. A reaper that is not told (the process was
// killed) ends the session and removes the run directory itself.
void release_reapers();

// The full path of the text file last opened for reading ("" for none).
std::string last_text_file_read();

// Text-mode streams over a descriptor. `text` selects the CR LF rules;
// `owns_fd` closes the descriptor with the stream.
std::FILE* open_fd_stream(int fd, bool text, bool owns_fd, const char* mode);
// Changes the mode of a stream made by open_fd_stream; returns the previous
// mode (crt::O_TEXT or crt::O_BINARY) or -1 for any other stream.
int set_stream_text(std::FILE* stream, bool text);

#endif  // ZARVEL_PLATFORM_POSIX_H
