// Files named the DOS way: in any case, with * and ? wildcards.
#ifndef ZARVEL_VDM_STATE_DOSFILES_H
#define ZARVEL_VDM_STATE_DOSFILES_H

#include <string>
#include <vector>

// The host path of a DOS file name: the name as it is when that exists,
// else the entry of its directory that matches it in any case, else the
// name as it is. A device other than CON, in any directory, is /dev/null.
std::string find_dos_file(const std::string& dos_name);

// The DOS device the last part of a DOS name is, whatever its directory
// and extension ("AUX" for "C:\\SUB\\aux.log", "NUL" for "x\\NUL"), in
// upper case; "" when it names a file.
std::string dos_device(const std::string& dos_name);

// Whether the last part of a DOS name is the NUL device ("NUL", "x\\NUL").
bool is_nul_device(const std::string& dos_name);

// IF EXIST as DOS has it: a file (or a pattern that matches one), or
// "DIR\NUL" for a directory; a directory named alone is no file.
bool dos_exists(const std::string& dos_name);

// The regular files a DOS name or pattern names, in any case, sorted.
// As in DOS, a pattern with a '.' matches name and extension apart:
// "*.*" is every file, "FILE*.*" FILE too. Host paths.
std::vector<std::string> match_dos_files(const std::string& dos_pattern);

bool has_wildcards(const std::string& name);

// The entry of host directory `dir` whose name is `name` in any case, or
// an empty string.
std::string entry_any_case(const std::string& dir, const std::string& name);

#endif  // ZARVEL_VDM_STATE_DOSFILES_H
