// How a DOS session's settings map onto DOSBox, and the files one DOSBox
// run is given.
#ifndef ZARVEL_VDM_DOSBOX_CONFIG_H
#define ZARVEL_VDM_DOSBOX_CONFIG_H

#include <map>
#include <string>

#include "vdm/state/settings.h"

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
