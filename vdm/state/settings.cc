/*
 * Turns NAME=value lines into a DosSettings and tells the user which of them cannot be used.
 * parse_dos_settings splits each line and hands it to apply_setting, which silently drops whatever
 * setting_problem objects to. check_session_settings is the side that speaks: it runs the same
 * setting_problem over the session's settings and over the lines settings_with_environment adds,
 * so what is warned of and what is dropped agree. setting_failure is asked only about settings
 * that passed, and only its answers make the session unusable. Names compare without regard to
 * case throughout.
 */
#include "vdm/state/settings.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/host.h"
#include "vdm/base/output.h"
#include "vdm/base/text.h"

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

// Descriptive text only: setting_problem and apply_setting do not consult this table. A new
// setting needs a row here, a branch in setting_problem (without one it is "no such setting here")
// and, if it changes DosSettings, a branch in apply_setting.
const SettingInfo kSettings[] = {
    {"DOS_SHELL", "a program and its arguments", "zarvel-vdm"},
    {"DOS_PATH", "DOS directories between semicolons", "empty"},
    {"DOS_DRIVE_x", "a host directory", "none; C: is the starting directory"},
    {"DOS_AUTOEXEC", "a DOS batch file name", "none"},
    {"DOS_HOST_VARIABLES", "names between semicolons", "none"},
    {"DOS_VERSION", "2.00 to 7.10", "5.00"},
    {"DOS_TIME_LIMIT", "seconds", "no limit"},
    {"DOS_BREAK_GRACE", "seconds, at most 10", "1"},
    {"DOS_TEMP_SIZE", "megabytes, 1 to 2047", "64"},
    {"DOS_ENGINE", "WARM or COLD", "WARM"},
    {"DOS_ENGINE_IDLE", "seconds", "300"},
    {"DOS_ENGINES", "a whole number", "the number of cores"},
    {"DOS_NAME_CASE", "LOWER or UPPER", "LOWER"},
    {"DOS_SCREEN", "STDERR, INLINE, FULL, STDOUT or NONE", "STDERR"},
    {"DOS_UMB", "ON or OFF", "ON"},
    {"EMS_MEMORY_LIMIT", "kilobytes; 0 turns EMS off", "EMS on"},
    {"XMS_MEMORY_LIMIT", "kilobytes; 0 turns XMS off", "XMS on"},
    {"DPMI_MEMORY_LIMIT", "megabytes", "15"},
    {"DOSBOX_SECTION_KEY", "a DOSBox option's value", "ours, then DOSBox's"},
};
const size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

namespace {

// What zarvel reads of a line at a time: its text-mode fgets into 80 bytes.
constexpr size_t kPiece = 79;

bool named(const std::string& name, const char* what) {
  return strcasecmp(name.c_str(), what) == 0;
}

// Decimal digits, with a fraction unless `whole`: never strtod's inf,
// nan, hex or exponents, which would mean what the manual does not say.
bool is_number(const std::string& value, bool whole) {
  // One dot is cut out and the rest must be digits: "1.5" becomes "15" and passes, as does ".5";
  // "1.2.3" becomes "12.3" and fails, and "." leaves nothing and fails. With `whole` no dot is
  // cut, so "1.5" fails. A sign is no digit, so values that pass are never negative.
  size_t dot = whole ? std::string::npos : value.find('.');
  std::string digits = dot == std::string::npos ? value : value.substr(0, dot) + value.substr(dot + 1);
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

bool one_of(const std::string& value, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed)
    if (named(value, a)) return true;
  return false;
}

bool is_version(const std::string& v) {
  if (v.size() != 4 || v[1] != '.' || !std::isdigit(static_cast<unsigned char>(v[0])) ||
      !std::isdigit(static_cast<unsigned char>(v[2])) ||
      !std::isdigit(static_cast<unsigned char>(v[3])))
    return false;
  // The version as one number, so that both ends compare at once: "6.22" is 622 and passes, "7.11"
  // is 711 and does not. The length test above has already refused "5.0" and "10.00".
  int n = (v[0] - '0') * 100 + (v[2] - '0') * 10 + (v[3] - '0');
  return n >= 200 && n <= 710;
}

// DOSBox's cycles: auto, max or fixed, each perhaps with more after it
// (max 80%, fixed 20000), or a number.
bool is_cycles(const std::string& value) {
  // Only the first two words are looked at. "fixed" alone fails because its missing number reads
  // as an empty string; what follows auto or max is not checked; "20000" passes but "20000 5" does
  // not.
  std::istringstream words(value);
  std::string first, second;
  words >> first >> second;
  if (named(first, "fixed")) return is_number(second, true);
  return named(first, "auto") || named(first, "max") || (is_number(first, true) && second.empty());
}

// Expects a name that begins with the seven characters of DOSBOX_. The section ends at the first
// '_' after them and the key is all the rest, so a key may hold '_' itself. Values are checked for
// cycles, core and memsize only; another key in a known section is accepted whatever its name or
// value.
std::string dosbox_problem(const std::string& name, const std::string& value) {
  std::string rest = name.substr(7);
  size_t sep = rest.find('_');
  if (sep == std::string::npos || sep == 0 || sep + 1 >= rest.size())
    return "not DOSBOX_SECTION_KEY";
  std::string section = rest.substr(0, sep), key = rest.substr(sep + 1);
  if (named(section, "autoexec")) return "DOSBox's [autoexec] is zarvel-vdm's own";
  if (!one_of(section, {"sdl", "dosbox", "render", "cpu", "mixer", "midi", "sblaster", "gus",
                        "speaker", "joystick", "serial", "dos", "ipx"}))
    return "DOSBox has no section [" + section + "]";
  if (named(section, "cpu") && named(key, "cycles") && !is_cycles(value))
    return "not DOSBox's cycles (auto, max, fixed N or N)";
  if (named(section, "cpu") && named(key, "core") &&
      !one_of(value, {"auto", "dynamic", "normal", "simple", "full"}))
    return "not a core of DOSBox's (auto, dynamic, normal, simple)";
  if (named(section, "dosbox") && named(key, "memsize") &&
      (!is_number(value, true) || std::atoi(value.c_str()) < 1 || std::atoi(value.c_str()) > 63))
    return "not a memory size from 1 to 63 megabytes";
  return "";
}

// Looks at the name alone; whether the value is a directory is for setting_failure. The name must
// be the ten characters of DOS_DRIVE_ and one letter, 11 in all, which is what lets apply_setting
// take name[10] as the letter.
std::string drive_problem(const std::string& name) {
  char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name.back())));
  if (name.size() != 11 || letter < 'A' || letter > 'Z') return "not DOS_DRIVE_ and a drive letter";
  if (letter == 'Y') return "Y: is a DOS program's own drive";
  if (letter == 'X') return "X: is the drive of a DOS program's directory";
  return "";
}

// Lines as zarvel reads them: in pieces of at most kPiece characters, a
// line of a multiple of that many ending in an empty one.
std::vector<std::pair<int, std::string>> pieces_of(const std::string& text) {
  std::vector<std::pair<int, std::string>> pieces;
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    bool ended = end != std::string::npos;
    std::string line = text.substr(at, ended ? end - at : std::string::npos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number;
    // Pieces of one line share its number: 200 characters give pieces of 79, 79 and 42, all
    // reported at the same line.
    for (size_t p = 0; p < line.size(); p += kPiece)
      pieces.emplace_back(number, line.substr(p, kPiece));
    // A full piece leaves no room for the newline, which is then read alone as an empty line. So
    // 79 characters and a newline give a piece of 79 and an empty one, and a truly empty line
    // gives just the empty one. Without a final newline nothing is left to read and none is added.
    if (ended && line.size() % kPiece == 0) pieces.emplace_back(number, "");
    at = ended ? end + 1 : text.size();
  }
  return pieces;
}


std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool is_off(const std::string& value) {
  std::string v = lower(value);
  return v == "off" || v == "no" || v == "0" || v == "false";
}

// The memory size in megabytes that a limit of `kb` kilobytes of extended
// memory needs, with the first megabyte on top.
int memsize_for_kb(long kb) { return static_cast<int>((kb + 1023) / 1024) + 1; }

// Only ever raises the size, so several limits can each ask for their share and the largest wins.
// A memsize not set yet reads as 0 and is filled in. The clamp keeps to the 1 to 63 that
// dosbox_problem allows: a request for 101 becomes 63.
void raise_memsize(DosSettings* s, int megabytes) {
  megabytes = std::clamp(megabytes, 1, 63);
  std::string& memsize = s->config["dosbox"]["memsize"];
  if (std::atoi(memsize.c_str()) < megabytes) memsize = std::to_string(megabytes);
}


// "INCLUDE; lib" as INCLUDE and LIB.
std::vector<std::string> names_between_semicolons(const std::string& value) {
  std::vector<std::string> names;
  std::string name;
  // The added ';' closes the last name, so it needs no separate step after the loop. Empty names,
  // as in "A;;B", are passed over.
  for (char c : value + ";") {
    if (c == ';' || c == ' ' || c == '\t') {
      if (!name.empty()) names.push_back(to_upper(name));
      name.clear();
    } else {
      name += c;
    }
  }
  return names;
}

// The check comes first because the branches below convert and index without testing: atoi,
// value[2] and name[10] rely on it. A setting given twice takes its later value, but memory sizes
// depend on order: DOSBOX_DOSBOX_MEMSIZE overwrites what earlier limits raised, while limits after
// it can still raise it.
void apply_setting(DosSettings* s, const std::string& name, const std::string& value) {
  if (!setting_problem(name, value).empty()) return;  // warned of as the session starts
  if (strcasecmp(name.c_str(), "EMS_MEMORY_LIMIT") == 0) {
    s->config["dos"]["ems"] = std::atol(value.c_str()) == 0 ? "false" : "true";
  } else if (strcasecmp(name.c_str(), "XMS_MEMORY_LIMIT") == 0) {
    long kb = std::atol(value.c_str());
    s->config["dos"]["xms"] = kb == 0 ? "false" : "true";
    // For 16384 KB this is (16384 + 1023) / 1024 + 1 = 17, which lifts the initial 16; 8192 KB
    // needs 9 and leaves it alone. A limit of 0 turns XMS off and asks for no memory.
    if (kb > 0) raise_memsize(s, memsize_for_kb(kb));
  } else if (strcasecmp(name.c_str(), "DOS_UMB") == 0) {
    s->config["dos"]["umb"] = is_off(value) ? "false" : "true";
  } else if (strcasecmp(name.c_str(), "DPMI_MEMORY_LIMIT") == 0) {
    // One megabyte on top of the limit: 15 asks for 16, which the initial size already meets.
    raise_memsize(s, std::atoi(value.c_str()) + 1);
  } else if (strcasecmp(name.c_str(), "DOS_TIME_LIMIT") == 0) {
    s->time_limit_s = std::max(0.0, std::atof(value.c_str()));
  } else if (strcasecmp(name.c_str(), "DOS_BREAK_GRACE") == 0) {
    s->break_grace_s = std::min(10.0, std::atof(value.c_str()));
  } else if (strcasecmp(name.c_str(), "DOS_TEMP_SIZE") == 0) {
    s->temp_size_mb = std::atoi(value.c_str());
  } else if (strcasecmp(name.c_str(), "DOS_ENGINE") == 0) {
    s->warm = strcasecmp(value.c_str(), "COLD") != 0;
  } else if (strcasecmp(name.c_str(), "DOS_ENGINE_IDLE") == 0) {
    s->engine_idle_s = std::max(0.0, std::atof(value.c_str()));
  } else if (strcasecmp(name.c_str(), "DOS_ENGINES") == 0) {
    s->max_engines = std::max(0, std::atoi(value.c_str()));
  } else if (strcasecmp(name.c_str(), "DOS_NAME_CASE") == 0) {
    s->lower_case = strcasecmp(value.c_str(), "UPPER") != 0;
  } else if (strcasecmp(name.c_str(), "DOS_SCREEN") == 0) {
    using Screen = DosSettings::Screen;
    // STDERR has no test of its own: it is the one accepted value that falls through to kScreen.
    s->screen = strcasecmp(value.c_str(), "STDOUT") == 0   ? Screen::kOutput
                : strcasecmp(value.c_str(), "NONE") == 0   ? Screen::kNone
                : strcasecmp(value.c_str(), "INLINE") == 0 ? Screen::kInline
                : strcasecmp(value.c_str(), "FULL") == 0   ? Screen::kFull
                                                           : Screen::kScreen;
  } else if (strncasecmp(name.c_str(), "DOS_DRIVE_", 10) == 0) {
    // The directory is kept as written; init_drives resolves it to a real path.
    s->drives[static_cast<char>(std::toupper(static_cast<unsigned char>(name[10])))] = value;
  } else if (strcasecmp(name.c_str(), "DOS_PATH") == 0) {
    s->dos_path = value;
  } else if (strcasecmp(name.c_str(), "DOS_AUTOEXEC") == 0) {
    s->autoexec = value;
  } else if (strcasecmp(name.c_str(), "DOS_HOST_VARIABLES") == 0) {
    s->host_variables = names_between_semicolons(value);
  } else if (strcasecmp(name.c_str(), "DOS_VERSION") == 0) {
    // "4.00" as 4 and 0 (is_version has checked it).
    s->version_major = value[0] - '0';
    s->version_minor = (value[2] - '0') * 10 + (value[3] - '0');
  } else if (strncasecmp(name.c_str(), "DOSBOX_", 7) == 0) {
    // Section and key are lowered so that they meet the entries written here in lower case, such
    // as config["dosbox"]["memsize"]. The value keeps its case.
    std::string rest = lower(name.substr(7));
    size_t sep = rest.find('_');
    if (sep != std::string::npos && sep > 0 && sep + 1 < rest.size())
      s->config[rest.substr(0, sep)][rest.substr(sep + 1)] = value;
  }
}

}  // namespace

DosSettings parse_dos_settings(const std::string& lines) {
  DosSettings s;
  // Set before any line is read, so the limits raise it from 16 and DOSBOX_DOSBOX_MEMSIZE can
  // replace it, even with a smaller size.
  s.config["dosbox"]["memsize"] = "16";
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    std::string name, value;
    if (split_setting(line, &name, &value)) apply_setting(&s, name, value);
  }
  return s;
}

// The families are matched by prefix and the other settings by their whole name; a name that
// matches none is itself the problem. An empty value is refused wherever a number or a listed word
// is wanted, but an empty DOS_HOST_VARIABLES passes.
std::string setting_problem(const std::string& name, const std::string& value) {
  if (named(name, "DOS_SHELL") || named(name, "DOS_PATH") || named(name, "DOS_AUTOEXEC")) return "";
  if (named(name, "DOS_HOST_VARIABLES"))
    return value.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_; ") ==
                   std::string::npos
               ? ""
               : "not names of letters, digits and _ between semicolons";
  if (strncasecmp(name.c_str(), "DOS_DRIVE_", 10) == 0) return drive_problem(name);
  if (strncasecmp(name.c_str(), "DOSBOX_", 7) == 0) return dosbox_problem(name, value);
  if (named(name, "DOS_BREAK_GRACE"))
    return is_number(value, false) && std::atof(value.c_str()) <= 10
               ? ""
               : "not a number of seconds from 0 to 10";
  // Four digits are enough for 2047; the length test also refuses zero-padded values such as
  // "00064".
  if (named(name, "DOS_TEMP_SIZE"))
    return is_number(value, true) && std::atoi(value.c_str()) >= 1 &&
                   std::atoi(value.c_str()) <= 2047 && value.size() <= 4
               ? ""
               : "not a number of megabytes from 1 to 2047";
  if (named(name, "DOS_TIME_LIMIT") || named(name, "DOS_ENGINE_IDLE"))
    return is_number(value, false) ? "" : "not a number of seconds";
  if (named(name, "DOS_ENGINES") || named(name, "EMS_MEMORY_LIMIT") ||
      named(name, "XMS_MEMORY_LIMIT") || named(name, "DPMI_MEMORY_LIMIT"))
    return is_number(value, true) ? "" : "not a whole number";
  if (named(name, "DOS_ENGINE"))
    return one_of(value, {"WARM", "COLD"}) ? "" : "neither WARM nor COLD";
  if (named(name, "DOS_SCREEN"))
    return one_of(value, {"STDERR", "INLINE", "FULL", "STDOUT", "NONE"})
               ? ""
               : "not STDERR, INLINE, FULL, STDOUT or NONE";
  if (named(name, "DOS_NAME_CASE"))
    return one_of(value, {"LOWER", "UPPER"}) ? "" : "neither LOWER nor UPPER";
  if (named(name, "DOS_UMB"))
    return one_of(value, {"ON", "OFF", "YES", "NO", "TRUE", "FALSE", "1", "0"})
               ? ""
               : "neither ON nor OFF";
  if (named(name, "DOS_VERSION"))
    return is_version(value) ? "" : "not a DOS version from 2.00 to 7.10";
  return "no such setting here";
}

SettingsCheck check_settings(const std::string& source, const std::string& text) {
  SettingsCheck check;
  std::vector<std::string>& warnings = check.warnings;
  int end_line = 0, long_line = 0;
  for (const auto& [number, piece] : pieces_of(text)) {
    std::string where = source + ":" + std::to_string(number) + ": ";
    // Past the end of the settings one warning is enough: the first piece that is not blank is
    // reported and the loop stops.
    if (end_line > 0) {
      if (is_blank_text(piece)) continue;
      warnings.push_back(where + piece + ": not read, nor what follows: the settings end at line " +
                         std::to_string(end_line));
      break;
    }
    // Only a piece with no characters at all ends the settings. One that is_blank_text accepts but
    // that has characters is skipped further down, and reading goes on.
    if (piece.empty()) {
      end_line = number;
      continue;
    }
    // A piece of full length means the line had at least 79 characters. long_line holds the
    // warning to one for each line, however many pieces it makes.
    if (piece.size() == kPiece && long_line != number) {
      long_line = number;
      warnings.push_back(where + "79 characters or more: read in pieces of 79, each a setting");
    }
    if (is_blank_text(piece)) continue;
    std::string name, value;
    std::string problem =
        split_setting(piece, &name, &value) ? setting_problem(name, value) : "not NAME=value";
    if (!problem.empty()) {
      warnings.push_back(where + piece + ": " + problem + "; left out");
      continue;
    }
    // Reached only by settings that can be used, so a misnamed drive gives a warning and a
    // well-named drive without a directory gives an error.
    std::string failure = setting_failure(name, value);
    if (!failure.empty()) check.errors.push_back(where + piece + ": " + failure);
  }
  return check;
}

std::string settings_with_environment(const std::string& settings) {
  std::string all = settings;
  // Keeps the first variable added from running on into an unfinished last line.
  // check_session_settings allows for this one character when it cuts the added part off.
  if (!all.empty() && all.back() != '\n') all += '\n';
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq == nullptr || (strncasecmp(*e, "DOS_", 4) != 0 && strncasecmp(*e, "DOSBOX_", 7) != 0))
      continue;
    std::string name(*e, static_cast<size_t>(eq - *e));
    bool found = false;
    // A name in the session's settings keeps the environment's out even when its value there
    // cannot be used. The search is in `settings`, not in `all`, so variables already added do not
    // count.
    std::istringstream lines(settings);
    for (std::string line, named, value; std::getline(lines, line);)
      found = found || (split_setting(line, &named, &value) &&
                        strcasecmp(named.c_str(), name.c_str()) == 0);
    // A value with a line break would turn into further settings once it stood among the lines, so
    // such a variable is not added.
    if (!found && std::strpbrk(*e, "\r\n") == nullptr) all += std::string(*e) + "\n";
  }
  return all;
}

std::string setting_failure(const std::string& name, const std::string& value) {
  // A tree's drive that names nothing would leave the build to run in
  // whatever directory the user stands in.
  if (strncasecmp(name.c_str(), "DOS_DRIVE_", 10) == 0 && drive_problem(name).empty()) {
    std::string real = real_path(value);
    if (real.empty() || !is_directory(real)) return "no such directory";
  }
  return "";
}

bool check_session_settings(const std::string& session_settings) {
  std::string file = lookup_env("ZARVEL_DOS_SETTINGS_FILE");
  std::ifstream in(file, std::ios::binary);
  std::string text = session_settings, source = "ZARVEL_DOS_SETTINGS";
  // With the file at hand the messages can give its name and its own line numbers. If it is not
  // named or does not open, the text handed over is checked instead, under the variable's name.
  if (!file.empty() && in) {
    std::ostringstream whole;
    whole << in.rdbuf();
    text = whole.str();
    source = file;
  }
  SettingsCheck check = check_settings(source, text);
  for (const std::string& w : check.warnings) err_line("zarvel-vdm: " + w);
  for (const std::string& e : check.errors) err_line("zarvel-vdm: " + e);
  // Warnings do not count here: those settings are merely left out, and the session can run
  // without them.
  bool usable = check.errors.empty();
  // The environment's own: those the session's settings left to it.
  std::string added = settings_with_environment(session_settings)
                          .substr(session_settings.size() +
                                  (!session_settings.empty() && session_settings.back() != '\n'));
  // The session's text stands unchanged at the front of the combined text, so cutting its length
  // leaves the environment's lines. "DOS_UMB=ON" without a newline is 10 characters and the cut is
  // at 11, past the newline that was put in.
  std::istringstream lines(added);
  for (std::string line, name, value; std::getline(lines, line);) {
    split_setting(line, &name, &value);
    std::string problem = setting_problem(name, value);
    std::string failure = problem.empty() ? setting_failure(name, value) : "";
    if (!problem.empty())
      err_line("zarvel-vdm: environment: " + line + ": " + problem + "; left out");
    if (!failure.empty()) {
      err_line("zarvel-vdm: environment: " + line + ": " + failure);
      usable = false;
    }
  }
  return usable;
}
