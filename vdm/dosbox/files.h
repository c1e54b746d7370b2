// Small files written and read whole: a run's files on Y:, an engine's
// settings and its pid, a process's command line.
#ifndef ZARVEL_VDM_DOSBOX_FILES_H
#define ZARVEL_VDM_DOSBOX_FILES_H

#include <stddef.h>

#include <string>

bool write_whole_file(const std::string& path, const void* data, size_t size);
bool write_whole_file(const std::string& path, const std::string& text);
// Written whole or not at all (a file beside it renamed over it): a
// reader never sees half of it.
bool write_file_atomically(const std::string& path, const std::string& text);
// The first 4 KiB of a file (a pid, a process's command line); "" when it
// cannot be read.
std::string read_small_file(const std::string& path);

#endif  // ZARVEL_VDM_DOSBOX_FILES_H
