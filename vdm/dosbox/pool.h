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
//   file     written by                what it means
//   ctl      the pool (bound); DOSBox  the socket runs connect to
//            or --stop-engines remove  (SOCK_SEQPACKET); it goes when the
//                                      engine ends, and the engine ends
//                                      when it goes
//   keeper   keeper                    the keeper's pid
//   pid      keeper                    DOSBox's pid; "0" once it has ended
//   used     the pool (made); DOSBox   its time is that of the last run
//            (touched at each run)
//   idle     the pool                  the idle time the last run asked
//                                      for (seconds)
//   ready    DOSBox                    booted, and its standbys wait
//   .lock    the pool                  (in engines/) held while one is
//                                      chosen or made
//   .cycles  DOSBox (an engine that    (in engines/) the highest speed
//            booted, a cold run's      DOSBox measured, for a cold run to
//            through zarvel-vdm)       start at (inside/cycles.h); it
//                                      goes with --stop-engines
//
// An engine's states, as engine_state() reads them, and who moves it on:
//
//   state    its files                  next, and by whom
//   booting  ctl, keeper alive, no      ready: DOSBox (which the keeper
//            ready                      starts once the run that made the
//                                       engine has ended), once it has
//                                       computed a second (so that
//                                       cycles=max has measured the host
//                                       before a fork);
//                                       going: the keeper, when the
//                                       directory goes or DOSBox is not
//                                       ready within a minute
//   ready    ctl, ready, keeper alive   going: DOSBox, idle for
//                                       DOS_ENGINE_IDLE seconds; the pool,
//                                       making room; --stop-engines
//   going    no ctl, keeper alive       gone: the keeper removes the
//                                       directory once DOSBox and all of
//                                       its group (forkers, standbys) have
//                                       ended
//   stale    no keeper alive            gone: the pool removes it (at once
//                                       under the lock, else once 10
//                                       seconds old)
//
// Runs go cold while the engine of their configuration boots. Runs under
// way are processes of their own and end as they would.
#ifndef ZARVEL_VDM_DOSBOX_POOL_H
#define ZARVEL_VDM_DOSBOX_POOL_H

#include <string>
#include <vector>

#include "platform/host.h"
#include "vdm/dosbox/config.h"
#include "vdm/dosbox/engine.h"

enum class EngineState { kBooting, kReady, kGoing, kStale };
EngineState engine_state(const std::string& dir);

// What finding an engine for a run came to.
enum class EngineFound {
  kConnected,  // *channel is connected to a ready engine of its configuration
  kBooting,    // that engine is booting: the run goes cold meanwhile
  kNone,       // there is none
  kNoHome,     // the pipe directory cannot hold engines (*why says why)
};
EngineFound connect_engine(const DosRequest& request, const DosSettings& settings, Fd* channel,
                           std::string* why);

// Starts an engine of the request's configuration, which boots on its own
// for later runs, unless one is there by now; when the user has as many as
// DOS_ENGINES, the one least used of another configuration makes room.
// False, and *why, when none could be made; *why stays empty when what it
// needed was removed meanwhile, which is nothing to tell of. The engine's
// DOSBox boots once *hold is closed (the caller's run has ended), or a
// quarter of a second later.
bool make_engine(const DosRequest& request, const DosSettings& settings, Fd* hold,
                 std::string* why);

// The user's cache directory as the environment names it
// ($XDG_CACHE_HOME, or ~/.cache); "" when it names none.
std::string users_cache();

// Where the user's engines live, made when missing; "" (and *why) when
// neither the pipe directory (not the user's, or one of the moment) nor
// the user's cache (`cache`, users_cache()) can hold them.
// `pipe_dir` is the one the session was named ($ZARVEL_PIPE_DIR as it
// started), or empty.
std::string engines_home(const std::string& pipe_dir, const std::string& cache,
                         std::string* why = nullptr);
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
