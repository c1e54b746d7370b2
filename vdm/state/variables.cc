/*
 * Holds the environment as a list of NAME=value strings, copied once from the process's own;
 * lookups and changes share one case-blind name match, and changes touch only the list.
 */
#include "vdm/state/variables.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

extern char** environ;

namespace {

// Whether `entry` (NAME=value) is of NAME, in any case.
bool names(const std::string& entry, const std::string& name) {
  // The size test keeps the index inside the entry. For PATH, PATHEXT=x fails because E, not =,
  // stands at index 4.
  return entry.size() > name.size() && entry[name.size()] == '=' &&
         strncasecmp(entry.c_str(), name.c_str(), name.size()) == 0;
}

}  // namespace

Environment starting_environment(const std::string& dos_path) {
  Environment env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "PATH=", 5) != 0) env.emplace_back(*e);
  }
  if (!dos_path.empty()) env.push_back("PATH=" + dos_path);
  return env;
}

std::string env_value(const Environment& env, const std::string& name, bool* found) {
  if (found != nullptr) *found = false;
  // A name holding = could match into a value: A=B would fit the entry A=B=c.
  if (name.empty() || name.find('=') != std::string::npos) return "";
  auto it = std::find_if(env.begin(), env.end(),
                         [&](const std::string& entry) { return names(entry, name); });
  if (found != nullptr) *found = it != env.end();
  return it != env.end() ? it->substr(name.size() + 1) : "";
}

void env_set(Environment* env, const std::string& name, const std::string& value) {
  // Erasing first means a changed variable moves to the end of the list.
  std::erase_if(*env, [&](const std::string& entry) { return names(entry, name); });
  if (!value.empty()) env->push_back(name + "=" + value);
}
