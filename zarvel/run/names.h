// The names of one run: its message prefix, and the pipes and batch file
// it shares with its DOS session, all made from the process id.
#ifndef ZARVEL_RUN_NAMES_H
#define ZARVEL_RUN_NAMES_H

#include <string>

// The invocation name after its last separator ('/', '\\' or ':'),
// lower-cased; the characters it walks over are lowered in place.
std::string get_exename(char* invocation_name);

// "n" and the process id; a failure to learn the id ends the run.
std::string get_basename();

std::string make_npipename(const std::string& basename);
std::string make_rcdname(const std::string& basename);
// The directory (empty for the current one), the base name, ".bat".
std::string make_batname(const std::string& basename, const std::string& dir);

#endif  // ZARVEL_RUN_NAMES_H
