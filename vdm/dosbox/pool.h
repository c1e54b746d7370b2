// Warm engines: DOSBoxes of the user's booted to their agent and kept
// there, each a template that is never handed a run itself: a run is a
// fork of it (wire.h), so a warm run starts in a few milliseconds from
// the very machine a cold run boots, and nothing of one run reaches the
// next. An engine serves runs of one configuration, any number at once.
//
// engines/ in the user's pipe directory (0700; in the user's cache,
// $XDG_CACHE_HOME/zarvel or ~/.cache/zarvel, when that pipe directory is
// one of the moment) holds, for each engine, a directory KEY-XXXXXX (KEY:
// what the engine was booted with; see boot.h for what it holds besides):
//
//   file     written by   what it means
//   ctl      zarvel-vdm   the socket runs connect to (SOCK_SEQPACKET); it
//                         goes when the engine ends, and the engine ends
//                         when it goes
//   keeper   keeper       the keeper's pid
//   pid      keeper       DOSBox's pid; "0" once it has ended
//   used     DOSBox       its time is that of the last run
//   idle     zarvel-vdm   the idle time the last run asked for (seconds)
//   ready    DOSBox       booted, and its standbys wait: runs may come
//   .lock    zarvel-vdm   (in engines/) held while one is chosen or made
//
// An engine's states: booting (computing a second, so that DOSBox's
// cycles=max has measured the host before it is forked; runs go cold; its
// keeper ends it when its directory goes meanwhile, or when it is not
// ready within a minute), serving (ready),
// ending (ctl gone: idle for DOS_ENGINE_IDLE seconds, stopped, its
// directory or keeper gone) and gone (its keeper, DOSBox's parent, removes
// the directory once DOSBox has ended, however it ended). Runs under way
// are processes of their own and end as they would.
#ifndef ZARVEL_VDM_DOSBOX_POOL_H
#define ZARVEL_VDM_DOSBOX_POOL_H

#include <string>
#include <vector>

#include "platform/host.h"
#include "vdm/dosbox/config.h"
#include "vdm/dosbox/engine.h"

// A socket connected to a ready engine of this request's configuration.
// False when there is none, and the run is to go cold: a new engine is
// then started for later runs (when the user has DOS_ENGINES, the one
// least used of another configuration makes room); or the pipe directory
// cannot hold engines.
bool connect_engine(const DosRequest& request, const DosSettings& settings, Fd* channel);

// Where the user's engines live, made when missing; "" when the pipe
// directory cannot hold them (not the user's, or one of the moment).
// `pipe_dir` is the one the session was named ($ZARVEL_PIPE_DIR as it
// started), or empty.
std::string engines_home(const std::string& pipe_dir);
// Held while an engine is chosen or made: no engine is half made while
// one holds it. Invalid when it cannot be had.
Fd lock_home(const std::string& home);
// The engines' directories there, passing over (and removing when stale)
// what is none; `locked`, the caller holds the home's lock, so that a
// directory without a keeper is stale whatever its age (a run killed
// while it made an engine left it).
std::vector<std::string> engine_dirs(const std::string& home, bool locked = false);
// A pidfd for the engine's DOSBox or its keeper, checked to be theirs.
Fd engine_dosbox(const std::string& dir);
Fd engine_keeper(const std::string& dir);
double seconds_since_use(const std::string& dir);
// Ends the engine of `dir`: no new run finds it, its DOSBox ends, and its
// keeper then removes it.
void stop_engine(const std::string& dir);

// zarvel-vdm --engine-keeper DIR DOSBOX, with the engine's socket as
// descriptor 3: the keeper's life (keeper/keeper.cc).
int engine_keeper_main(int argc, char** argv);

// zarvel-vdm --engines and --stop-engines (engines.cc).
int list_engines();
int stop_engines();

#endif  // ZARVEL_VDM_DOSBOX_POOL_H
