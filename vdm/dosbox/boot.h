// A DOSBox of ours, booted to its agent: the one way one is started, for
// a cold run and a warm engine alike (wire.h says what happens next).
//
// Its directory (a cold run's boot/, or a warm engine's) holds:
//   dosbox.conf   boot_config()
//   Y/            AGENT.EXE, KEYWAIT.EXE and VERSION.EXE: drive Y: until a
//                 run takes over
//   dosbox.log    what DOSBox itself writes
// and is DOSBox's current directory and HOME (DOSBox's own files go
// there, never into the user's ~/.dosbox).
#ifndef ZARVEL_VDM_DOSBOX_BOOT_H
#define ZARVEL_VDM_DOSBOX_BOOT_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "vdm/dosbox/config.h"
#include "vdm/dosbox/engine.h"

// Makes the directory's files.
bool write_boot_dir(const std::string& dir, const DosSettings& settings);

// Everything the directory's files boot: the programs' bytes and the
// configuration, which an engine is chosen by.
std::string boot_identity(const DosSettings& settings);

// DOSBox's environment: the caller's, with HOME, the preloaded object and,
// for a session without a window, SDL's dummy drivers, and what `extra`
// adds (wire.h's variables).
std::vector<std::string> dosbox_environment(const DosRequest& request, const DosSettings& settings,
                                            const std::string& home,
                                            const std::vector<std::string>& extra);

// Starts `dosbox` in `dir` with `socket` as its descriptor 3, with
// `own_group` in a process group of its own; the pid, or -1 with *error.
pid_t start_dosbox(const std::string& dosbox, const std::string& dir,
                   const std::vector<std::string>& env, int socket, std::string* error,
                   bool own_group = false);

#endif  // ZARVEL_VDM_DOSBOX_BOOT_H
