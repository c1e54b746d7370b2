#include "vdm/dosbox/inside/handles.h"

#include "vdm/dosbox/inside/message.h"

#include <strings.h>

#include <cstdint>
#include <cstring>

namespace handles {
namespace {

// The operations (message.h): arm a system file number, ask whether the
// armed one was bound, read, write, flush what the object holds.
constexpr char kArm = 'A', kQuery = 'Q', kRead = 'R', kWrite = 'W', kFlush = 'F';
enum Access : char { kReadOnly = 0, kWriteOnly = 1, kReadWrite = 2 };
using message::Message;

// Which way a stream last moved bytes: stdio wants a seek between a write
// and a read, which DOSBox makes only for its own.
enum class Last : char { kNone, kRead, kWrite };

struct Bound {
  std::FILE* file = nullptr;
  char access = kReadOnly;
};
Bound bound[256];
int armed = -1;
char armed_access = kReadOnly;
std::FILE* control = nullptr;

// The bound streams, with their direction: looked at for every read and
// write DOSBox makes, so kept short.
struct Stream {
  std::FILE* file;
  Last last;
};
constexpr int kStreams = 32;
Stream streams[kStreams];
int stream_count = 0;
bool written = false;  // some bound stream may hold written bytes

Stream* stream_of(std::FILE* file) {
  for (int i = 0; i < stream_count; ++i)
    if (streams[i].file == file) return &streams[i];
  return nullptr;
}

bool add_stream(std::FILE* file) {
  if (stream_of(file) != nullptr) return true;
  if (stream_count == kStreams) return false;
  streams[stream_count++] = {file, Last::kNone};
  return true;
}

bool transfer(const Message& msg, DosMemory memory, bool (*console)(std::FILE*),
              std::uint16_t* moved) {
  Bound& b = bound[msg.sfn];
  bool reading = msg.op == kRead;
  if (b.file == nullptr || !message::direct(msg.buffer, msg.count)) return false;
  if (reading ? b.access == kWriteOnly || console(b.file) : b.access == kReadOnly) return false;
  unsigned char* data = memory.base + msg.buffer;
  // Through the object's own fread and fwrite, which serve the run's input
  // and bound Y:, and turn the stream.
  if (reading) {
    *moved = static_cast<std::uint16_t>(std::fread(data, 1, msg.count, b.file));
  } else {
    *moved = static_cast<std::uint16_t>(std::fwrite(data, 1, msg.count, b.file));
  }
  return true;
}

}  // namespace

bool is_control_path(const char* path) {
  return path != nullptr && strcasecmp(path, "Y/ZARVEL.IO") == 0;
}

void take_control(std::FILE* file) { control = file; }

bool is_control(std::FILE* file) { return file != nullptr && file == control; }

void serve(const void* message, std::size_t size, DosMemory memory, bool (*console)(std::FILE*)) {
  if (size != message::kSize || memory.base == nullptr) return;
  Message msg = message::parse(static_cast<const unsigned char*>(message));
  std::uint16_t moved = 0;
  bool served = false;
  switch (msg.op) {
    case kArm:
      armed = static_cast<int>(msg.sfn);
      armed_access = msg.mode;
      served = true;
      break;
    case kQuery:
      armed = -1;
      served = bound[msg.sfn].file != nullptr;
      break;
    case kRead:
    case kWrite:
      served = transfer(msg, memory, console, &moved);
      break;
    case kFlush:
      flush_written();
      served = true;
      break;
  }
  message::answer(memory.base, msg, served, moved);
}

bool seeks(std::FILE* file, long offset, int whence) {
  if (file == nullptr || file == control) return false;
  if (armed >= 0 && offset == 0 && whence == SEEK_CUR) {
    if (add_stream(file)) bound[armed] = Bound{file, armed_access};
    armed = -1;
    return true;
  }
  if (Stream* s = stream_of(file)) s->last = Last::kNone;
  return false;
}

void moves(std::FILE* file, bool reading) {
  Stream* s = stream_count > 0 ? stream_of(file) : nullptr;
  if (s == nullptr) return;
  Last next = reading ? Last::kRead : Last::kWrite;
  if (s->last != next && s->last != Last::kNone) std::fseek(file, 0, SEEK_CUR);
  s->last = next;
  if (!reading) written = true;
}

std::FILE* bound_stream(unsigned sfn) { return sfn < 256 ? bound[sfn].file : nullptr; }

void forget(std::FILE* file) {
  if (file == nullptr) return;
  if (file == control) control = nullptr;
  Stream* s = stream_of(file);
  if (s == nullptr) return;
  *s = streams[--stream_count];
  for (Bound& b : bound)
    if (b.file == file) b = Bound();
}

void flush_written() {
  if (!written) return;
  for (int i = 0; i < stream_count; ++i) {
    if (streams[i].last != Last::kWrite) continue;
    std::fflush(streams[i].file);
    streams[i].last = Last::kNone;
  }
  written = false;
}

void settle_descriptor(int fd) {
  for (int i = 0; i < stream_count; ++i) {
    if (fileno(streams[i].file) != fd) continue;
    std::fflush(streams[i].file);
    streams[i].last = Last::kNone;
  }
}

}  // namespace handles
