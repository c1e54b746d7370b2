#include "vdm/dosbox/environment.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "vdm/base/text.h"

namespace {

// DOSBox's environment holds about 1 KiB, COMSPEC and PATH included; the
// host's variables the settings pass get what the session's leave of this.
constexpr size_t kRoom = 900;
constexpr size_t kMaxLine = 127;  // a DOS command line, SET and all

// The host's own variables, which mean nothing to a DOS program even when
// named.
bool is_host_only(const std::string& name) {
  static const char* const kNames[] = {
      "PATH",   "HOME",     "PWD",       "OLDPWD",    "SHELL",      "TERM",
      "USER",   "LOGNAME",  "LANG",      "LANGUAGE",  "DISPLAY",    "SHLVL",
      "MAIL",   "HOSTNAME", "TEMP",      "TMP",       "TMPDIR",     "EDITOR",
      "VISUAL", "PAGER",    "LS_COLORS", "COLORTERM", "LD_PRELOAD", "LD_LIBRARY_PATH",
      "_",      "COMSPEC",  "PROMPT",    "MANPATH",   "INFOPATH",   "WAYLAND_DISPLAY",
  };
  for (const char* n : kNames) {
    if (name == n) return true;
  }
  for (const char* prefix :
       {"ZARVEL_", "DOS_", "DOSBOX_", "LC_", "XDG_", "SSH_", "DBUS_", "GPG_", "SDL_"}) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

bool dos_can_name(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  });
}

bool dos_can_hold(const std::string& value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    return c >= 0x20 && c <= 0x7E && c != '<' && c != '>' && c != '|';
  });
}

bool set_in(const Variables& vars, const std::string& name) {
  return std::any_of(vars.begin(), vars.end(),
                     [&](const auto& v) { return strcasecmp(v.first.c_str(), name.c_str()) == 0; });
}

}  // namespace

Variables dos_environment(const std::vector<std::string>& session_set,
                          const Environment& environment, const std::vector<std::string>& passed) {
  Variables vars;
  for (const std::string& name : session_set) {
    bool found;
    std::string value = env_value(environment, name, &found);
    if (found) vars.emplace_back(name, value);
  }
  // A run's temporary files on its own drive: parallel runs in one
  // directory do not collide.
  for (const char* name : {"TEMP", "TMP"}) {
    if (!set_in(vars, name)) vars.emplace_back(name, "Y:\\");
  }
  size_t used = 0;
  for (const std::string& entry : environment) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = to_upper(entry.substr(0, eq));
    std::string value = entry.substr(eq + 1);
    bool named = std::any_of(passed.begin(), passed.end(), [&](const std::string& p) {
      return strcasecmp(p.c_str(), name.c_str()) == 0;
    });
    if (!named || is_host_only(name) || set_in(vars, name) || !dos_can_name(name) ||
        !dos_can_hold(value))
      continue;
    size_t line = name.size() + 1 + value.size();
    if (line > kMaxLine - 4 || used + line + 1 > kRoom) continue;
    used += line + 1;
    vars.emplace_back(name, value);
  }
  return vars;
}
