// How OS/2 names map onto the host.
#ifndef ZARVEL_PLATFORM_HOSTPATH_H
#define ZARVEL_PLATFORM_HOSTPATH_H

#include <string>

// Maps an OS/2 file name to a host path. Backslashes become slashes, and a
// leading drive letter with its colon is dropped, so every drive names the
// host's one file tree: C:\TMP\N1.BAT is /TMP/N1.BAT and D:X.BAT is X.BAT
// in the current directory. Names are case-sensitive, as the host's are.
// A name that already has host form passes unchanged.
std::string host_path(const std::string& name);

// True when `name` is a pipe name, \PIPE\x with the prefix in any case (or
// with slashes). `*short_name` then receives x, which must be a plain file
// name: not empty, no separator, not "." or "..".
bool is_pipe_name(const std::string& name, std::string* short_name);

#endif  // ZARVEL_PLATFORM_HOSTPATH_H
