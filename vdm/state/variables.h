// The session's environment: what SET shows and changes, %NAME% expands,
// the DOS PATH is, and the session's programs get. It begins as the
// processor's own environment and lives apart from it, so that nothing a
// batch file sets reaches zarvel-vdm's own plumbing (its pipe directory,
// settings, DOSBox), which read the processor's.
#ifndef ZARVEL_VDM_STATE_VARIABLES_H
#define ZARVEL_VDM_STATE_VARIABLES_H

#include <string>
#include <vector>

// NAME=value entries, in the order they were set.
using Environment = std::vector<std::string>;

// The processor's environment as it started, with the DOS PATH in place
// of the host's: `dos_path`, or none when it is empty.
Environment starting_environment(const std::string& dos_path);

// The value of NAME, in any case; "" (and *found false) when unset.
std::string env_value(const Environment& env, const std::string& name, bool* found = nullptr);

// Sets NAME to `value`, in place of every spelling of it, so that one
// remains; an empty value removes it.
void env_set(Environment* env, const std::string& name, const std::string& value);

#endif  // ZARVEL_VDM_STATE_VARIABLES_H
