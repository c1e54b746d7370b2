#include "vdm/dosbox/config.h"

#include <cctype>

#include "vdm/dosbox/wire.h"

namespace {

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
  // A limit no host reaches, by which a cold run's start speed is set
  // (wire::kCyclesLimit).
  std::string& cycles = config["cpu"]["cycles"];
  if (cycles == "max") cycles += " limit " + std::to_string(wire::kCyclesLimit);
  std::string out;
  for (const auto& [section, keys] : config) {
    out += "[" + section + "]\n";
    for (const auto& [key, value] : keys) out += key + "=" + value + "\n";
  }
  return out;
}

}  // namespace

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
