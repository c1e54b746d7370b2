// Exit codes the processor gives itself, as env(1) and timeout(1) do.
#ifndef ZARVEL_VDM_RUN_EXITCODES_H
#define ZARVEL_VDM_RUN_EXITCODES_H

constexpr int kExitNotFound = 1;     // "Bad command or file name"
constexpr int kExitCannotRun = 126;  // found, but it cannot be started
constexpr int kExitTimedOut = 124;   // a time limit ended it
constexpr int kExitNoCode = 255;     // it ended without giving an exit code

#endif  // ZARVEL_VDM_RUN_EXITCODES_H
