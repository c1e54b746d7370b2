// The messages MERGE.EXE (merge.S) writes to Y:\ZARVEL.IO for the object
// preloaded into DOSBox, 16 bytes each: an operation, a system file
// number, a count, a buffer's linear address, the message's own, and a
// mode. DOSBox writes a message as nothing (preload.cc), so it charges no
// emulated cycles. The answer overwrites the operation (1: served; 0: not)
// and the count.
#ifndef ZARVEL_VDM_DOSBOX_INSIDE_MESSAGE_H
#define ZARVEL_VDM_DOSBOX_INSIDE_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace message {

constexpr std::size_t kSize = 16;

struct Message {
  char op;
  unsigned sfn;
  std::uint16_t count;
  std::uint32_t buffer;
  std::uint32_t self;
  char mode;
};

inline Message parse(const unsigned char* m) {
  Message msg;
  msg.op = static_cast<char>(m[0]);
  msg.sfn = m[1];
  msg.count = static_cast<std::uint16_t>(m[2] | m[3] << 8);
  std::memcpy(&msg.buffer, m + 4, 4);
  std::memcpy(&msg.self, m + 8, 4);
  msg.mode = static_cast<char>(m[12]);
  return msg;
}

// Whether DOS's memory from `at` for `size` bytes is DOSBox's one block:
// conventional memory, and the upper memory blocks below the EMS page
// frame. Video memory, the ROMs and the page frame are pages of their own.
inline bool direct(std::uint32_t at, std::size_t size) {
  return (at <= 0xa0000 && 0xa0000 - at >= size) ||
         (at >= 0xd0000 && at <= 0xe0000 && 0xe0000 - at >= size);
}

// The answer, into the message where DOS's memory (`dos`) holds it.
inline void answer(unsigned char* dos, const Message& msg, bool served, std::uint16_t count) {
  if (dos == nullptr || !direct(msg.self, kSize)) return;
  unsigned char* m = dos + msg.self;
  m[0] = served ? 1 : 0;
  m[2] = static_cast<unsigned char>(count);
  m[3] = static_cast<unsigned char>(count >> 8);
}

}  // namespace message

#endif  // ZARVEL_VDM_DOSBOX_INSIDE_MESSAGE_H
