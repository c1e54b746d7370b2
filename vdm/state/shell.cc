/*
 * Keeps a list of variable names without duplicates, in the order first added; names match by
 * exact case.
 */
#include "vdm/state/shell.h"

#include <algorithm>

void note_dos_variable(Shell& shell, const std::string& name, bool set) {
  std::vector<std::string>& names = shell.dos_variables;
  auto it = std::find(names.begin(), names.end(), name);
  if (set && it == names.end()) names.push_back(name);
  if (!set && it != names.end()) names.erase(it);
}
