// What a program shows on its text screen, taken by the preloaded object
// in the run's DOSBox for MERGE.EXE (merge.S), which turns it into lines.
// MERGE.EXE compared video memory with its copy of the screen (`seen`)
// before and after each BIOS call that may move the screen, a word at a
// time through DOSBox's memory: a program writing through the BIOS
// teletype ran 3.5 times as long as without the capture. It asks here
// instead, in messages on Y:\ZARVEL.IO (handles.h), and the object reads
// video memory where DOSBox keeps it, found once by bytes MERGE.EXE wrote
// into it. Between calls, the object looks on its own (poll), so a row
// the program writes into video memory shows while the program runs.
//
// Everything named is in DOS's memory: MERGE.EXE's screen state (its
// layout below), its line of BIOS output and `seen`, which both sides
// keep; the object only runs while MERGE.EXE is not at work on them.
#ifndef ZARVEL_VDM_DOSBOX_INSIDE_SCREEN_H
#define ZARVEL_VDM_DOSBOX_INSIDE_SCREEN_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace screen {

// The messages: video memory is where MERGE.EXE wrote this message (its
// buffer's linear address); a scan of the screen (the mode byte: 0 takes
// what changed into `seen`, 1 also writes each row changed as a line, 2
// marks the view drawn, 3 is 1 and then the BIOS line); the page taken
// whole into `seen`.
constexpr char kFind = 'G', kScan = 'S', kTake = 'P';
constexpr char kScanAndLine = 3;
bool is_screen_message(const unsigned char* message);

// MERGE.EXE's screen state, at the linear address a scan or a take names:
// words for the video segment, the page's offset in it, the columns and
// rows, the length of the BIOS line; bytes for MERGE.EXE at work on the
// screen, the object's leave to look between calls, Y:\SCR's system file
// number; the line (kLineSize characters) and `seen` (a character and an
// attribute a cell).
constexpr std::size_t kSegment = 0, kPage = 2, kColumns = 4, kRows = 6, kLineLength = 8;
constexpr std::size_t kBusy = 10, kLive = 11, kOutput = 12, kLine = 14, kLineSize = 132;
constexpr std::size_t kSeen = kLine + kLineSize + 2, kSeenSize = 8000;

struct Host {
  unsigned char* dos = nullptr;   // DOS's memory: linear address 0
  unsigned char* view = nullptr;  // MERGE.EXE's view (wire.h), for its drawn flag
  // The one other place in the process holding the `size` bytes at
  // `bytes`, `offset` bytes into a block of DOSBox's; null for none.
  unsigned char* (*find)(const unsigned char* bytes, std::size_t size,
                         std::size_t offset) = nullptr;
  // A line for Y:\SCR, through the stream of system file number `sfn`;
  // false when there is none (`size` 0 only asks) or it failed.
  bool (*write)(unsigned sfn, const char* data, std::size_t size) = nullptr;
};

// A message of MERGE.EXE's (as DOSBox copied it), served, its answer put
// back into DOS's memory.
void serve(const unsigned char* message, const Host& host);

// DOSBox looks for events at `now_ms`: rows changed in video memory that
// stayed so since the last look go out, a look at most every kLiveMs and
// kLivePolls, when MERGE.EXE allows; so a row shows within two looks.
constexpr std::uint64_t kLiveMs = 20;
constexpr unsigned kLivePolls = 20;
void poll(const Host& host, std::uint64_t now_ms);

// The view of the screen for a terminal (wire.h's frame: its tag, then
// the bytes from kViewDrawn on, then the cells), made from video memory
// as it is now, with the drawn flag MERGE.EXE keeps; false before the
// object has found video memory and MERGE.EXE's state.
bool view_frame(const Host& host, std::string* frame);

}  // namespace screen

#endif  // ZARVEL_VDM_DOSBOX_INSIDE_SCREEN_H
