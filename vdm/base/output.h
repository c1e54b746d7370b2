// Writing to descriptors: internal commands write straight to the current
// standard output, so redirections swap descriptors and nothing is held in
// a buffer across them.
#ifndef ZARVEL_VDM_BASE_OUTPUT_H
#define ZARVEL_VDM_BASE_OUTPUT_H

#include <string>

// Writes all of `text`; false when the descriptor refuses it.
bool write_fd(int fd, const std::string& text);
// Copies descriptor `from` to `to` until the end of `from`.
enum class CopyEnd { kDone, kReadFailed, kWriteFailed };
CopyEnd copy_fd(int from, int to);

// A line on standard output or standard error, ended by CR LF.
bool out_line(const std::string& text);
void err_line(const std::string& text);

#endif  // ZARVEL_VDM_BASE_OUTPUT_H
