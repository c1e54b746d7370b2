// The DOS settings zarvel-vdm reads, and what it says of those it cannot
// use. They are the session's (zarvel hands them over in
// ZARVEL_DOS_SETTINGS, and names the file they came from in
// ZARVEL_DOS_SETTINGS_FILE), then the DOS_* and DOSBOX_* variables of the
// environment that the session's do not name.
#ifndef ZARVEL_VDM_SETTINGS_H
#define ZARVEL_VDM_SETTINGS_H

#include <cstddef>
#include <string>
#include <vector>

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

// The host variables the settings' DOS_HOST_VARIABLES passes to DOS
// programs ("INCLUDE;LIB"), in upper case.
std::vector<std::string> passed_host_variables(const std::string& settings);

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

#endif  // ZARVEL_VDM_SETTINGS_H
