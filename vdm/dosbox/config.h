// How a DOS session's settings map onto DOSBox, and the files one DOSBox
// run is given.
#ifndef ZARVEL_VDM_DOSBOX_CONFIG_H
#define ZARVEL_VDM_DOSBOX_CONFIG_H

#include <map>
#include <string>
#include <vector>

struct DosSettings {
  // [section] key=value for DOSBox's configuration.
  std::map<std::string, std::map<std::string, std::string>> config;
  double time_limit_s = 0;  // 0: no limit
};

// Reads the session's settings (NAME=value lines, as zarvel hands them
// over): EMS_MEMORY_LIMIT, XMS_MEMORY_LIMIT (0 turns each off), DOS_UMB,
// DPMI_MEMORY_LIMIT (megabytes, the memory size), DOS_TIME_LIMIT
// (seconds), and DOSBOX_SECTION_KEY=value for any DOSBox option. Other
// settings are ignored.
DosSettings parse_dos_settings(const std::string& lines);

// The drives of one run: C: the current directory, D: the run's own
// directory, E: the program's directory when it is another one.
struct DosDrives {
  std::string c, d, e;
};

// DOSBox's configuration: no sound, the settings, and an autoexec that
// mounts the drives, runs D:\RUN.BAT and ends DOSBox.
std::string dosbox_config(const DosSettings& settings, const DosDrives& drives);

// D:\RUN.BAT: the given lines (the program line last), then IF ERRORLEVEL
// tests that write the exit code into D:\RC (DOSBox's shell has no other
// way to tell it).
std::string run_batch_text(const std::vector<std::string>& lines);

// Whether a name is a valid DOS 8.3 file name.
bool is_dos_name(const std::string& name);

#endif  // ZARVEL_VDM_DOSBOX_CONFIG_H
