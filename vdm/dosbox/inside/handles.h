// DOS reads and writes that the preloaded object serves itself, in the
// run's DOSBox. DOSBox charges a read or write through a DOS handle four
// emulated cycles a byte and leaves those cycles out of what cycles=max
// measures, so a program moving a file ran at a few MiB/s while DOSBox
// slept most of the time. MERGE.EXE (merge.S) asks here instead, for the
// files the object knows: it writes a message to Y:\ZARVEL.IO, and the
// bytes go between DOS's memory and the host file's stream directly.
//
// A DOS file is known by its system file number (the entry its handles
// share). MERGE.EXE binds one after it is opened: it arms the number, then
// seeks the handle by 0, which DOSBox passes to the stream's fseek; a
// device has no stream, so it stays DOSBox's. The binding ends when DOSBox
// closes the stream.
#ifndef ZARVEL_VDM_DOSBOX_INSIDE_HANDLES_H
#define ZARVEL_VDM_DOSBOX_INSIDE_HANDLES_H

#include <cstddef>
#include <cstdio>

namespace handles {

// The name DOSBox opens for Y:\ZARVEL.IO, as it gives it.
bool is_control_path(const char* path);
void take_control(std::FILE* file);
bool is_control(std::FILE* file);

// DOS's memory as the host sees it: linear address 0.
struct DosMemory {
  unsigned char* base = nullptr;
};

// A message of MERGE.EXE's (what DOSBox got to write to the control
// stream): served, with its answer put back into DOS's memory.
// `console` tells a stream whose reads wait for a key (preload.cc), which
// DOSBox's own read handles.
void serve(const void* message, std::size_t size, DosMemory memory, bool (*console)(std::FILE*));

// DOSBox seeks `file` by `offset` from `whence`: true when that was the
// binding seek of an armed number, which then moves nothing.
bool seeks(std::FILE* file, long offset, int whence);
// DOSBox or the object reads (`reading`) or writes `file`: a bound stream
// that changes direction is first sought by nothing, as stdio wants.
void moves(std::FILE* file, bool reading);
// The stream bound to system file number `sfn`; null for none.
std::FILE* bound_stream(unsigned sfn);
// DOSBox closes `file`.
void forget(std::FILE* file);
// What was written to bound streams goes to their files: DOSBox opens a
// file (another handle may read what was written), or the program commits.
void flush_written();
// Flushes a bound stream on descriptor `fd` before DOSBox sets the file's
// length by it.
void settle_descriptor(int fd);

}  // namespace handles

#endif  // ZARVEL_VDM_DOSBOX_INSIDE_HANDLES_H
