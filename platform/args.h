// Splitting a command-line text into arguments as the OS/2 C run-time
// does at start-up: blanks and tabs separate, double quotes group, and
// backslashes are literal except in front of a double quote. The
// run-time's (crt.h) and zarvel-vdm's, which starts a session's processor
// the same way.
#ifndef ZARVEL_PLATFORM_ARGS_H
#define ZARVEL_PLATFORM_ARGS_H

#include <string>
#include <vector>

namespace crt {

std::vector<std::string> split_args(const std::string& text);

}  // namespace crt

#endif  // ZARVEL_PLATFORM_ARGS_H
