// The process's mappings as /proc/self/maps gives them, in DOSBox: read
// whole, not through the object's own open (which serves the run's files).
// Not for a signal handler (sscanf): preload.cc has its own reader there.
#ifndef ZARVEL_VDM_DOSBOX_INSIDE_MAPS_H
#define ZARVEL_VDM_DOSBOX_INSIDE_MAPS_H

#include <cstdio>
#include <cstring>

namespace maps {

struct Mapping {
  unsigned long start, end;
  const char* perms;  // "rw-p"
  const char* path;   // "" for anonymous memory
};

// The maps in a buffer of this file's, each line ended by a zero byte in
// place of its line feed; null when they cannot be read.
char* read_all();

// Calls `visit(mapping)` for each mapping; false when there were none to read.
template <typename Visit>
bool for_each(Visit visit) {
  char* text = read_all();
  if (text == nullptr) return false;
  for (char* line = text; *line != '\0';) {
    char* next = line + std::strlen(line) + 1;
    unsigned long start, end;
    char perms[8];
    int path_at = 0;
    // START-END PERMS OFFSET DEVICE INODE PATH
    if (std::sscanf(line, "%lx-%lx %7s %*s %*s %*s %n", &start, &end, perms, &path_at) == 3 &&
        path_at > 0)
      visit(Mapping{start, end, perms, line + path_at});
    line = next;
  }
  return true;
}

}  // namespace maps

#endif  // ZARVEL_VDM_DOSBOX_INSIDE_MAPS_H
