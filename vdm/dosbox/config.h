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
  double time_limit_s = 0;     // 0: no limit
  bool warm = true;            // DOS_ENGINE: programs run in warm engines
  double engine_idle_s = 300;  // DOS_ENGINE_IDLE: an idle engine ends after
  int max_engines = 0;         // DOS_ENGINES: per user; 0: one per core
  bool lower_case = true;      // DOS_NAME_CASE: new host files get lower case
};

// Reads the session's settings (NAME=value lines, as zarvel hands them
// over): EMS_MEMORY_LIMIT, XMS_MEMORY_LIMIT (0 turns each off), DOS_UMB,
// DPMI_MEMORY_LIMIT (megabytes, the memory size), DOS_TIME_LIMIT
// (seconds), DOS_ENGINE (COLD: a DOSBox of its own for every program),
// DOS_ENGINE_IDLE (seconds), DOS_ENGINES (a number), DOS_NAME_CASE (UPPER
// keeps DOS's names), and DOSBOX_SECTION_KEY=value for any DOSBox option.
// Other settings are ignored.
DosSettings parse_dos_settings(const std::string& lines);

// The drives of one run: the session's (C: and what DOS_DRIVE_x adds), Y:
// the run's own directory, X: the program's directory when it is on none
// of them; and where DOSBox starts: a drive letter and a DOS directory.
struct DosDrives {
  std::map<char, std::string> mounts;  // letter to host directory
  char start_drive = 'C';
  std::string start_dir = "\\";
};

constexpr char kRunDrive = 'Y';
constexpr char kProgramDrive = 'X';

// DOSBox's configuration: no sound, the settings, and an autoexec that
// mounts the drives, goes to the start directory, runs Y:\RUN.BAT and ends
// DOSBox.
std::string dosbox_config(const DosSettings& settings, const DosDrives& drives);

// The configuration without its autoexec: what an engine is chosen by.
std::string dosbox_sections(const DosSettings& settings);

// A warm engine's configuration: its directory mounted as Y:, KEYWAIT.COM
// (engines serve sessions without a keyboard alone), then AGENT.COM, which
// serves requests until it ends.
std::string engine_config(const DosSettings& settings, const std::string& engine_dir);

// An engine's Y:\ENGINE\RUN.BAT for one request: the drives of the last
// request (`mounted`, letters) given up, this one's mounted (drive Y:
// stays the engine's own, its listing read anew), then as run_batch_text
// from the start directory.
std::string engine_batch_text(const std::string& mounted, const DosDrives& drives,
                              const std::vector<std::string>& lines);

// Y:\RUN.BAT: the given lines (the program line last), then IF ERRORLEVEL
// tests that write the exit code into Y:\RC (DOSBox's shell has no other
// way to tell it).
std::string run_batch_text(const std::vector<std::string>& lines);

// A batch line with '%' doubled, so that it reaches the program as one.
std::string batch_percent(const std::string& text);

// Whether a name is a valid DOS 8.3 file name.
bool is_dos_name(const std::string& name);

#endif  // ZARVEL_VDM_DOSBOX_CONFIG_H
