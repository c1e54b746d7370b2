// What zarvel-vdm and the object preloaded into DOSBox (inside/preload.cc) say to
// each other about one run, and the names both know. Constants only: the
// preloaded object includes it with nothing of zarvel-vdm's.
//
// A run is one DOSBox process: a cold run's own, or a fork of a warm
// engine's DOSBox, which never runs a program itself (pool.h). Either way
// DOSBox boots the same configuration, its agent (agent.S) opens
// Y:\ZARVEL.REQ, and there the preloaded object takes over:
//
//   zarvel-vdm                          DOSBox (the run)
//   request: kRequestTag, the run's
//   directory, NUL, the agent's bytes,
//   and (SCM_RIGHTS) the descriptor of
//   the program's input, if it has one -->
//                                       becomes the run: its current
//                                       directory is the run's, so Y: and
//                                       the drive links are the run's own
//                                 <--   kStartedTag and its pid (4 bytes)
//                                       ... the program runs ...
//                                 <--   kEndedTag: the agent's work is done;
//                                       after it, what MERGE.EXE wrote to
//                                       Y:\RC (held in memory, not on Y:)
//
// The program's input is Y:\IN, an empty file that the run reads from
// that descriptor instead, as the program asks: it takes only what it
// reads, and its input has no end but the descriptor's.
//
// The messages are SOCK_SEQPACKET records on a socket that the run keeps
// open: when zarvel-vdm goes, the run ends with it.
#ifndef ZARVEL_VDM_DOSBOX_WIRE_H
#define ZARVEL_VDM_DOSBOX_WIRE_H

#include <cstddef>

namespace wire {

constexpr char kRequestTag = 'Q';
// A request whose descriptor is the terminal the session types into: its
// keys reach the program as a PC keyboard's (keys.h).
constexpr char kKeyboardRequestTag = 'K';
// A request of a run whose keyboard is DOSBox's window; its descriptor,
// if any, is the input, as kRequestTag's.
constexpr char kWindowRequestTag = 'W';
// A run to zarvel-vdm: the terminal's end key (keys::kEndKey) ended it.
constexpr char kEndKeyTag = 'X';
constexpr char kStartedTag = 'P';
constexpr char kEndedTag = 'E';
constexpr char kFailedTag = 'F';  // the run's directory could not be taken
// zarvel-vdm to a run: zarvel was interrupted; the program gets DOS's
// Ctrl-Break (MERGE.EXE's flag, just after these 15 bytes in DOS memory).
constexpr char kBreakTag = 'B';
constexpr char kBreakMagic[] = "zArVeL-BrEaK-01";
// A run to zarvel-vdm: its drive Y: is full, and why, in a byte: 'B' its
// bound (kTempSizeVar), 'S' the storage itself. Sent once.
constexpr char kTempFullTag = 'T';
// A cold run to zarvel-vdm, before kEndedTag: DOSBox's cycles=max speed
// at the end, when it measured one (4 bytes); zarvel-vdm keeps it for the
// next cold run, which starts at it (kCyclesVar; inside/cycles.h).
constexpr char kCyclesTag = 'C';

// The view of a screen that is a terminal (MERGE.EXE's 'V'): MERGE.EXE
// keeps a copy of the text screen in DOS memory just after its line flag,
// at these offsets (merge.S), and the run sends each new copy to
// zarvel-vdm through Y:\SCV (taken from the program's drive before it
// runs) as a frame: kViewTag, the copy's bytes from kViewDrawn up to
// kViewCells, then its rows times columns cells, a character and its
// attribute each.
constexpr size_t kViewBusy = 0;     // set while a copy is made
constexpr size_t kViewCount = 1;    // a word: copies made
constexpr size_t kViewDrawn = 3;    // the program draws its screen
constexpr size_t kViewMode = 4;     // the BIOS's video mode
constexpr size_t kViewColumns = 5;  // 0: a graphics mode, no text
constexpr size_t kViewRows = 6;
constexpr size_t kViewCursorColumn = 7;
constexpr size_t kViewCursorRow = 8;
constexpr size_t kViewCursorHidden = 9;
constexpr size_t kViewCells = 10;
constexpr size_t kViewCellsSize = 8000;  // 80 x 50
constexpr char kViewTag = 'S';
constexpr size_t kViewFrameHeader = 1 + kViewCells - kViewDrawn;
constexpr const char kViewFile[] = "Y/SCV";

// A request's largest size: a path and the agent's request with its
// environment block.
constexpr size_t kMaxRequest = 8192;

// The file the agent opens to be given its request; opened again, it ends
// the run.
constexpr const char kRequestPath[] = "Y/ZARVEL.REQ";
// The file an engine's agent opens first, to compute for the BIOS ticks
// it holds (one byte) before the engine waits; a cold run has none.
constexpr const char kWarmUpPath[] = "Y/ZARVEL.WRM";
constexpr const char kWarmUpVar[] = "ZARVEL_ENGINE_WARMUP";

// How DOSBox is told what it is: a template's listening socket, or a cold
// run's socket, as descriptor 3; the template's idle time in seconds and
// its keeper, whose end is its own.
constexpr int kSocketFd = 3;
// A new engine's keeper: readable (its end) once the run that made the
// engine has ended, when its DOSBox boots. Both starting at once made that
// run's own DOSBox take twice as long (about 150 ms against 80).
constexpr int kBootAfterFd = 4;
constexpr int kBootAfterMostMs = 250;  // a long run does not keep it waiting
constexpr const char kListenVar[] = "ZARVEL_ENGINE_LISTEN";
constexpr const char kChannelVar[] = "ZARVEL_RUN_CHANNEL";
constexpr const char kIdleVar[] = "ZARVEL_ENGINE_IDLE";
// In an engine's directory: the idle time, in seconds, the last run that
// took it asked for; it counts from that run's start.
constexpr const char kIdleFile[] = "idle";
// A cold run's speed to start at, in cycles a millisecond.
constexpr const char kCyclesVar[] = "ZARVEL_DOSBOX_CYCLES";
// The limit zarvel-vdm gives cycles=max: more than any host does, and a
// value no other word of DOSBox's holds, by which the object finds the
// speed (inside/cycles.h).
constexpr int kCyclesLimit = 2000000011;
constexpr const char kKeeperVar[] = "ZARVEL_ENGINE_KEEPER";
// How many megabytes a run's drive Y: may hold; unset: no bound.
constexpr const char kTempSizeVar[] = "ZARVEL_TEMP_SIZE";

// The run's files on Y: that its program may read but neither remove,
// rename nor (the first three) overwrite: the run needs them to its end.
constexpr const char* kRunFiles[] = {"MERGE.EXE", "MERGE.TXT", "IN", "OUT", "SCR", "ERR", "RC"};
constexpr size_t kReadOnlyRunFiles = 3;
constexpr const char kInputFile[] = "IN";
constexpr const char kCodeFile[] = "RC";
// Made when the program waited for a key the session has none of.
constexpr const char kKeyWaitFile[] = "Y/KEYWAIT";

}  // namespace wire

#endif  // ZARVEL_VDM_DOSBOX_WIRE_H
