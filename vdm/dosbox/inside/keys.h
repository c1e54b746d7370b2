// A terminal's bytes as the keys of a PC keyboard: what the BIOS puts in
// its keyboard buffer for each, its scan code in the high byte and its
// character in the low one (0 for a key without one: an arrow, F1).
// Pure: the object preloaded into DOSBox (preload.cc) feeds it what it
// read from the terminal, and the tests feed it bytes.
#ifndef ZARVEL_VDM_DOSBOX_INSIDE_KEYS_H
#define ZARVEL_VDM_DOSBOX_INSIDE_KEYS_H

#include <cstddef>
#include <cstdint>

namespace keys {

// The key that ends the run from the terminal, as ssh's ~. does: Ctrl-]
// (every other key, Ctrl-C and Ctrl-Z among them, is the DOS program's).
constexpr unsigned char kEndKey = 0x1d;
constexpr std::uint16_t kEndRun = 0xffff;
constexpr std::uint16_t kCtrlC = 0x2e03;

// Decodes the keys at the start of `bytes` (`size` of them) into `out`
// (room for `room`): how many bytes were taken. An escape sequence cut off
// at the end is left for the next call, unless `complete`, when no more is
// coming soon: then a lone ESC is the Esc key. The end key is kEndRun. A
// character typed in UTF-8 is code page 437's (é is 82h), '?' when it has
// none.
size_t decode(const unsigned char* bytes, size_t size, bool complete, std::uint16_t* out,
              size_t room, size_t* decoded);

}  // namespace keys

#endif  // ZARVEL_VDM_DOSBOX_INSIDE_KEYS_H
