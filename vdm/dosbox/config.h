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
  double break_grace_s = 1;    // DOS_BREAK_GRACE: an interrupted program's time to end
  int temp_size_mb = 64;       // DOS_TEMP_SIZE: what drive Y: (TEMP) may hold
  bool warm = true;            // DOS_ENGINE: programs run in warm engines
  double engine_idle_s = 300;  // DOS_ENGINE_IDLE: an idle engine ends after
  int max_engines = 0;         // DOS_ENGINES: per user; 0: one per core
  bool lower_case = true;      // DOS_NAME_CASE: new host files get lower case
  int version_major = 0;       // DOS_VERSION (2.00 to 7.10); 0: DOSBox's own
  int version_minor = 0;
  // DOS_SCREEN: where what a program puts on its text screen goes: the
  // session's screen (a terminal draws a program's own screen once it
  // draws one, in a seen session), as lines only, drawn from the start,
  // the output, or nowhere.
  enum class Screen { kScreen, kInline, kFull, kOutput, kNone } screen = Screen::kScreen;
};

// Reads the session's settings (NAME=value lines, as zarvel hands them
// over): EMS_MEMORY_LIMIT, XMS_MEMORY_LIMIT (0 turns each off), DOS_UMB,
// DPMI_MEMORY_LIMIT (megabytes, the memory size), DOS_TIME_LIMIT
// (seconds), DOS_BREAK_GRACE (seconds), DOS_TEMP_SIZE (megabytes),
// DOS_ENGINE (COLD: a DOSBox of its own for every program),
// DOS_ENGINE_IDLE (seconds), DOS_ENGINES (a number), DOS_NAME_CASE (UPPER
// keeps DOS's names), DOS_VERSION (2.00 to 7.10), DOS_SCREEN (STDERR,
// INLINE, FULL, STDOUT or NONE), and DOSBOX_SECTION_KEY=
// value for any DOSBox option.
// Other settings are ignored.
DosSettings parse_dos_settings(const std::string& lines);

// The drives of one run: the session's (C: and what DOS_DRIVE_x adds) and
// X:, the program's directory when it is on none of them (Y: is the run's
// own directory); and where DOSBox starts: a drive letter and a DOS
// directory.
struct DosDrives {
  std::map<char, std::string> mounts;  // letter to host directory
  char start_drive = 'C';
  std::string start_dir = "\\";
};

constexpr char kRunDrive = 'Y';
constexpr char kProgramDrive = 'X';

// The configuration every DOSBox of ours boots, a cold run's and a warm
// engine's alike: no sound, the settings, and an autoexec that mounts the
// boot directory's Y\ with the free space it is bounded to (relative: a run's own once it has taken over, see
// wire.h) and loads KEYWAIT.EXE, then AGENT.EXE, high. It is also what an
// engine is chosen by.
std::string boot_config(const DosSettings& settings);

// The steps the agent takes before it runs Y:\MERGE.EXE (agent.S): Y:'s
// listing read anew (it was the boot directory's), the drives mounted
// from the run directory's links of their letters, then the start
// directory. No host name is in them.
std::string run_steps(const DosDrives& drives);

// Whether a name is a valid DOS 8.3 file name.
bool is_dos_name(const std::string& name);

#endif  // ZARVEL_VDM_DOSBOX_CONFIG_H
