// Finding a command as DOS does: the current directory first, then each
// PATH entry.
#ifndef ZARVEL_VDM_LOOKUP_H
#define ZARVEL_VDM_LOOKUP_H

#include <string>
#include <vector>

enum class CommandKind { kNotFound, kBatch, kDos, kHost };

// A name with a directory is taken as it is; one without is looked for in
// the current directory and then along PATH. In each place a name without
// extension is tried as it is (a host program), then with .COM, .EXE and
// .BAT in any case. .COM and .EXE files are DOS programs.
CommandKind find_command(const std::string& name, std::string* path);

// The directories of a PATH value: ';'-separated in DOS form, else
// ':'-separated as on the host.
std::vector<std::string> path_dirs(const std::string& value);

#endif  // ZARVEL_VDM_LOOKUP_H
