// The DOS settings zarvel-vdm reads, and what it says of those it cannot
// use. They are the session's (zarvel hands them over in
// ZARVEL_DOS_SETTINGS, and names the file they came from in
// ZARVEL_DOS_SETTINGS_FILE), then the DOS_* and DOSBOX_* variables of the
// environment that the session's do not name.
#ifndef ZARVEL_VDM_STATE_SETTINGS_H
#define ZARVEL_VDM_STATE_SETTINGS_H

#include <cstddef>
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
  std::map<char, std::string> drives;       // DOS_DRIVE_x: the directories named
  std::string dos_path;                     // DOS_PATH
  std::string autoexec;                     // DOS_AUTOEXEC
  std::vector<std::string> host_variables;  // DOS_HOST_VARIABLES, in upper case
};

// Reads the session's settings (NAME=value lines, as zarvel hands them
// over; of a setting named twice the last holds; one that cannot be used
// is left out, see setting_problem): DOS_DRIVE_x, DOS_PATH, DOS_AUTOEXEC,
// DOS_HOST_VARIABLES, EMS_MEMORY_LIMIT, XMS_MEMORY_LIMIT (0 turns each off), DOS_UMB,
// DPMI_MEMORY_LIMIT (megabytes, the memory size), DOS_TIME_LIMIT
// (seconds), DOS_BREAK_GRACE (seconds), DOS_TEMP_SIZE (megabytes),
// DOS_ENGINE (COLD: a DOSBox of its own for every program),
// DOS_ENGINE_IDLE (seconds), DOS_ENGINES (a number), DOS_NAME_CASE (UPPER
// keeps DOS's names), DOS_VERSION (2.00 to 7.10), DOS_SCREEN (STDERR,
// INLINE, FULL, STDOUT or NONE), and DOSBOX_SECTION_KEY=
// value for any DOSBox option.
// Other settings are ignored.
DosSettings parse_dos_settings(const std::string& lines);

// Every setting, as zarvel-vdm(1) lists them.
struct SettingInfo {
  const char* name;  // DOS_DRIVE_x and DOSBOX_SECTION_KEY stand for a family
  const char* values;
  const char* fallback;
};
extern const SettingInfo kSettings[];
extern const size_t kSettingCount;

// The session's settings with the environment's added, one per line.
std::string settings_with_environment(const std::string& settings);

// Why setting NAME=VALUE cannot be used, or "" when it can. A setting that
// cannot be used is not: what it would have changed stays as it was.
std::string setting_problem(const std::string& name, const std::string& value);

// Why setting NAME=VALUE, which can be used, must stop the session before
// any command runs (a drive that names no directory), or "".
std::string setting_failure(const std::string& name, const std::string& value);

// What the settings of `text` (a settings file's contents, read as zarvel
// reads them) named `source` hold that is wrong, one line each: warnings
// for each setting that cannot be used and the first line after the end
// of the settings; errors for settings that stop the session.
struct SettingsCheck {
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
};
SettingsCheck check_settings(const std::string& source, const std::string& text);

// Says on standard error what is wrong with the session's settings and the
// environment's: false when the session must not run.
bool check_session_settings(const std::string& session_settings);

#endif  // ZARVEL_VDM_STATE_SETTINGS_H
