// What a terminating signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) does to the
// processor: the programs it runs are ended at once, it carries out no
// further line, and once its run has unwound (removing what it made, a
// DOS program's directory among them) it ends by the same signal. A stop
// signal (SIGTSTP, SIGTTIN, SIGTTOU) stops what it runs, a warm DOS run
// among them, and then the processor; SIGCONT resumes them all.
//
// No handler does that work: one thread of their own waits for them and
// acts. A terminating signal's handler only notes it, at once, so that
// the processor's waits see it before what it ends, and passes it on;
// the stop signals are blocked in every thread and taken by that one.
#ifndef ZARVEL_VDM_RUN_INTERRUPT_H
#define ZARVEL_VDM_RUN_INTERRUPT_H

#include <poll.h>
#include <sys/types.h>

// Starts that thread; from the processor's first thread, before any other.
// The processor's waits (poll_unless_interrupted, a wait for a child, a
// read from the console) are cut short by an interrupt.
void start_signal_loop();

// Whether a signal has asked the processor to stop.
bool interrupted();

// poll(2) that an interrupt always cuts short: -1 with EINTR once a signal
// has asked the processor to stop, though it came just before the wait
// began (then a plain poll would sleep through it).
int poll_unless_interrupted(struct pollfd* fds, nfds_t count, int ms);

// How long the processor has been stopped so far, in milliseconds: time
// that no time limit counts.
long long stopped_ms();

// Children the signal must end with it: a program is killed, a copy of the
// processor (a pipeline's stage) asked to stop so that it cleans up too. A
// stop stops them all.
enum class ChildKind { kProgram, kProcessor };
// False when the table is full: the caller says so, as the signal would
// not reach that child.
bool note_child(pid_t pid, ChildKind kind);
void forget_child(pid_t pid);
// DOS runs (a cold DOSBox, or a warm engine's fork, which is no child of
// ours), by their pidfds, so that a stop never reaches a process that has
// taken the pid of one that ended. An interrupt sends them nothing, their
// runner giving the DOS program DOS's Ctrl-Break and a grace to end
// first; a stop stops them. False when the table is full.
bool note_dos_run(int pidfd);
void forget_dos_run(int pidfd);
// The signal an interrupt would send the child; 0 when it is not noted
// or sends it none (a DOS run).
int signal_for_child(pid_t pid);
// In a forked copy: the table was its parent's.
void forget_all_children();
// fork(2) for a copy of the processor that goes on running (a pipeline's
// stage): the copy has a signal thread of its own and none of its
// parent's children; the parent keeps its own.
pid_t fork_processor();

// Ends the processor by the signal that interrupted it; returns when none
// did.
void end_if_interrupted();

#endif  // ZARVEL_VDM_RUN_INTERRUPT_H
