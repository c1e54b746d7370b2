// Moving what the DOS session sends back into the program: its output to
// standard output, its return-code text into RCstring.
#ifndef ZARVEL_RUN_RELAY_H
#define ZARVEL_RUN_RELAY_H

#include "platform/os2.h"

// Copies the connected pipe to standard output until the DOS side closes
// it, a read fails or a write to standard output fails (Stdout_error then
// holds its errno). What was read is written out whenever the pipe is
// empty for the moment.
void transfer_data(HPIPE* pipe);

// Body of the return-code thread: collects what arrives on Rcdpipe in
// RCstring, then ends its thread.
void read_errpipe(ULONG unused);

// The exit code that the return-code text names: 0 to 255, or -1 when the
// text holds no number in that range.
int parse_exit_code(const char* text);

#endif  // ZARVEL_RUN_RELAY_H
