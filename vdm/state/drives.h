// The session's one map from DOS drives to host directories, which every
// part of zarvel-vdm (internal commands, the PATH search, IF EXIST,
// redirections, batch files) and DOSBox share.
//
// C: is the directory the session started in; DOS settings add more
// (DOS_DRIVE_D=/opt/msc). A drive that is not mapped is none, and ".."
// never leaves a drive: no DOS name reaches a host file outside the
// mapped drives. In a file name's
// place a host path that begins with '/' passes as it is (backslashes
// becoming slashes). Y: and X: are DOSBox's alone: the run's own
// directory and the program's, when it is elsewhere.
#ifndef ZARVEL_VDM_STATE_DRIVES_H
#define ZARVEL_VDM_STATE_DRIVES_H

#include <map>
#include <string>

#include "vdm/state/settings.h"

// Sets C: to the current directory and the other drives from the
// session's settings (DOS_DRIVE_x).
void init_drives(const DosSettings& settings);

// The mapped drives, letter to absolute host directory.
const std::map<char, std::string>& drive_roots();

// The host path of a DOS name; its directories (and its name) match in any
// case, as DOS matches them. "" for a name on no mapped drive, or one whose
// ".." would climb above its drive's root.
std::string dos_to_host(const std::string& dos_name);

// The current drive, and a drive's current directory as DOS shows it
// ("D:\\SUB"); DOS keeps one for each drive.
char current_drive_letter();
std::string dos_current_dir(char letter);

// The current directory in DOS form, on its drive: C:\DIR\SUB.
std::string dos_cwd();

// Makes `letter` the current drive, in its current directory: false when
// it is not mapped.
bool change_drive(char letter);
// Sets a drive's current directory (the process's own when it is the
// current drive): false when it is not a directory on that drive.
bool set_drive_dir(char letter, const std::string& host_dir);

// Whether a DOS name is on a mapped drive (one without a drive letter is
// on the current one).
bool names_a_drive(const std::string& dos_name);

// The DOS name of an absolute host path: its drive and the rest; a path on
// no mapped drive stays a host path.
std::string host_to_dos(const std::string& host_path);

#endif  // ZARVEL_VDM_STATE_DRIVES_H
