#include "vdm/dosbox/config.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "vdm/settings.h"
#include "vdm/text.h"

namespace {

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

void raise_memsize(DosSettings* s, int megabytes) {
  megabytes = std::clamp(megabytes, 1, 63);
  std::string& memsize = s->config["dosbox"]["memsize"];
  if (std::atoi(memsize.c_str()) < megabytes) memsize = std::to_string(megabytes);
}

// "4.00" as 4 and 0, when it is a version from 2.00 to 7.10.
void parse_version(const std::string& value, int* major, int* minor) {
  if (value.size() != 4 || value[1] != '.' || !std::isdigit(static_cast<unsigned char>(value[0])) ||
      !std::isdigit(static_cast<unsigned char>(value[2])) ||
      !std::isdigit(static_cast<unsigned char>(value[3])))
    return;
  int m = value[0] - '0', n = (value[2] - '0') * 10 + (value[3] - '0');
  if (m * 100 + n < 200 || m * 100 + n > 710) return;
  *major = m;
  *minor = n;
}

void apply_setting(DosSettings* s, const std::string& name, const std::string& value) {
  if (!setting_problem(name, value).empty()) return;  // warned of as the session starts
  if (strcasecmp(name.c_str(), "EMS_MEMORY_LIMIT") == 0) {
    s->config["dos"]["ems"] = std::atol(value.c_str()) == 0 ? "false" : "true";
  } else if (strcasecmp(name.c_str(), "XMS_MEMORY_LIMIT") == 0) {
    long kb = std::atol(value.c_str());
    s->config["dos"]["xms"] = kb == 0 ? "false" : "true";
    if (kb > 0) raise_memsize(s, memsize_for_kb(kb));
  } else if (strcasecmp(name.c_str(), "DOS_UMB") == 0) {
    s->config["dos"]["umb"] = is_off(value) ? "false" : "true";
  } else if (strcasecmp(name.c_str(), "DPMI_MEMORY_LIMIT") == 0) {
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
    s->screen = strcasecmp(value.c_str(), "STDOUT") == 0   ? Screen::kOutput
                : strcasecmp(value.c_str(), "NONE") == 0   ? Screen::kNone
                : strcasecmp(value.c_str(), "INLINE") == 0 ? Screen::kInline
                : strcasecmp(value.c_str(), "FULL") == 0   ? Screen::kFull
                                                           : Screen::kScreen;
  } else if (strcasecmp(name.c_str(), "DOS_VERSION") == 0) {
    parse_version(value, &s->version_major, &s->version_minor);
  } else if (strncasecmp(name.c_str(), "DOSBOX_", 7) == 0) {
    std::string rest = lower(name.substr(7));
    size_t sep = rest.find('_');
    if (sep != std::string::npos && sep > 0 && sep + 1 < rest.size())
      s->config[rest.substr(0, sep)][rest.substr(sep + 1)] = value;
  }
}

}  // namespace

DosSettings parse_dos_settings(const std::string& lines) {
  DosSettings s;
  s.config["dosbox"]["memsize"] = "16";
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    apply_setting(&s, trim_blanks(line.substr(0, eq)), trim_blanks(line.substr(eq + 1)));
  }
  return s;
}

std::string dosbox_sections(const DosSettings& settings) {
  std::map<std::string, std::map<std::string, std::string>> config = {
      {"sdl", {{"fullscreen", "false"}, {"autolock", "false"}}},
      {"mixer", {{"nosound", "true"}}},
      {"sblaster", {{"sbtype", "none"}}},
      {"gus", {{"gus", "false"}}},
      {"speaker", {{"pcspeaker", "false"}, {"tandy", "off"}, {"disney", "false"}}},
      {"midi", {{"mpu401", "none"}, {"mididevice", "none"}}},
      {"joystick", {{"joysticktype", "none"}}},
      {"serial",
       {{"serial1", "disabled"},
        {"serial2", "disabled"},
        {"serial3", "disabled"},
        {"serial4", "disabled"}}},
      {"ipx", {{"ipx", "false"}}},
      // DOSBox's "auto" runs a real-mode program at 3000 cycles a
      // millisecond, about 3 MIPS: a compiler computes at a tenth of what
      // the host can. "max" takes what the host has while DOS time keeps to
      // real time, and the dynamic core is quicker still (measured: 13.2 s,
      // 1.2 s and 0.95 s for the same loop; 36 BIOS ticks took 2.0 s in each).
      {"cpu", {{"cycles", "max"}, {"core", "dynamic"}}},
  };
  for (const auto& [section, keys] : settings.config) {
    for (const auto& [key, value] : keys) config[section][key] = value;
  }
  std::string out;
  for (const auto& [section, keys] : config) {
    out += "[" + section + "]\n";
    for (const auto& [key, value] : keys) out += key + "=" + value + "\n";
  }
  return out;
}

std::string boot_config(const DosSettings& settings) {
  // LH: into upper memory, where DOSBox has it (exe.inc).
  std::string version;
  if (settings.version_major > 0)
    version = "LH VERSION.EXE " + std::to_string(settings.version_major) + " " +
              std::to_string(settings.version_minor) + "\n";
  return dosbox_sections(settings) + "[autoexec]\n@echo off\nmount y Y -freesize " +
         std::to_string(settings.temp_size_mb) + "\ny:\n" + version +
         "LH KEYWAIT.EXE\nLH AGENT.EXE\nexit\n";
}

std::string run_steps(const DosDrives& drives) {
  std::string steps;
  auto step = [&](const std::string& program, const std::string& tail) {
    steps += program + std::string(1, '\0') + tail + std::string(1, '\0');
  };
  step("Z:\\RESCAN.COM", "");
  for (const auto& [letter, dir] : drives.mounts) {
    if (letter == kRunDrive) continue;
    step("Z:\\MOUNT.COM",
         std::string(1, static_cast<char>(std::tolower(letter))) + " " + std::string(1, letter));
  }
  // Then the run is sealed: no program of it may mount a host directory,
  // boot an image or write DOSBox's configuration, which DOSBox's own
  // programs on Z: would do for it.
  step("Z:\\CONFIG.COM", "-securemode");
  steps += std::string(1, '\0');
  return steps + std::string(1, drives.start_drive) + ":" + drives.start_dir + std::string(1, '\0');
}

bool is_dos_name(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
    return false;
  for (char c : base + ext) {
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        std::string("_-$~!#&@").find(c) == std::string::npos)
      return false;
  }
  return true;
}
