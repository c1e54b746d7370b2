// How OS/2 names map onto the host.
#ifndef ZARVEL_PLATFORM_HOSTPATH_H
#define ZARVEL_PLATFORM_HOSTPATH_H

#include <string>

// Maps an OS/2 file name to a host path, as the DOS session's drive map
// has it: C: is the current directory (the one the session starts in), so
// C:\TMP\N1.BAT and \TMP\N1.BAT are TMP/N1.BAT; any other drive letter is
// dropped, naming the host's root (D:\X.BAT is /X.BAT). Backslashes become
// slashes. Names are case-sensitive, as the host's are. A host path, one
// that begins with '/', passes unchanged.
std::string host_path(const std::string& name);

// True when `name` is a pipe name, \PIPE\x with the prefix in any case (or
// with slashes). `*short_name` then receives x, which must be a plain file
// name: not empty, no separator, not "." or "..".
bool is_pipe_name(const std::string& name, std::string* short_name);

#endif  // ZARVEL_PLATFORM_HOSTPATH_H
