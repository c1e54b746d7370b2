// The three-line batch file that the DOS session runs.
#ifndef ZARVEL_SESSION_BATCHFILE_H
#define ZARVEL_SESSION_BATCHFILE_H

#include <string>

// Writes the batch file: the command with its output sent into the output
// pipe (Pname), then the exit code into the return-code pipe. Returns 0,
// or -1 when the file cannot be opened for writing.
int build_batchfile(const std::string& batname, const std::string& errpname,
                    const std::string& command);

#endif  // ZARVEL_SESSION_BATCHFILE_H
