// Finding a command: the current directory first, then the DOS PATH, then
// the host PATH.
#ifndef ZARVEL_VDM_RUN_LOOKUP_H
#define ZARVEL_VDM_RUN_LOOKUP_H

#include <string>
#include <vector>

enum class CommandKind { kNotFound, kBatch, kDos, kHost };

// A name with a directory is taken as it is. One without is looked for
// in the current directory (as it is, a host program, then with .COM,
// .EXE and .BAT in any case), then along the DOS PATH (`dos_path`, the
// session's PATH variable) for DOS programs and batch files, then along
// the host PATH that zarvel-vdm started with (`host_path`, the session's),
// which a batch file cannot change, for host programs. .COM and .EXE
// files are DOS programs.
CommandKind find_command(const std::string& name, const std::string& dos_path,
                         const std::string& host_path, std::string* path);

// The host directories of a DOS PATH value: DOS names between ';'.
std::vector<std::string> path_dirs(const std::string& value);

// The directories of a host PATH value: ':' between them, an empty one
// the current directory.
std::vector<std::string> host_path_dirs(const std::string& value);

#endif  // ZARVEL_VDM_RUN_LOOKUP_H
