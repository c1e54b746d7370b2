#include "vdm/dosbox/inside/keys.h"

#include <iconv.h>

#include <cstring>

namespace keys {

namespace {

// The scan code of each character of the US layout, shifted or not.
struct KeyCap {
  unsigned char scan;
  char plain, shifted;
};
constexpr KeyCap kKeyCaps[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0a, '9', '('}, {0x0b, '0', ')'},
    {0x0c, '-', '_'}, {0x0d, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1a, '[', '{'}, {0x1b, ']', '}'}, {0x1e, 'a', 'A'},
    {0x1f, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2b, '\\', '|'}, {0x2c, 'z', 'Z'}, {0x2d, 'x', 'X'}, {0x2e, 'c', 'C'},
    {0x2f, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

std::uint16_t scan_of(unsigned char c) {
  for (const KeyCap& cap : kKeyCaps) {
    if (cap.plain == static_cast<char>(c) || cap.shifted == static_cast<char>(c))
      return static_cast<std::uint16_t>(cap.scan << 8);
  }
  return 0;
}

// A byte alone: a character, or a control key.
std::uint16_t plain_key(unsigned char c) {
  switch (c) {
    case 0x0d:
      return 0x1c0d;  // Enter
    case 0x0a:
      return 0x1c0a;  // Ctrl-Enter
    case 0x09:
      return 0x0f09;  // Tab
    case 0x08:
      return 0x0e08;  // Backspace, as ^H
    case 0x7f:
      return 0x0e08;  // Backspace, as DEL
    case 0x1b:
      return 0x011b;  // Esc
    case 0x00:
      return 0x0300;  // Ctrl-@
    case 0x1c:
      return 0x2b1c;  // Ctrl-backslash
    case 0x1e:
      return 0x071e;  // Ctrl-^
    case 0x1f:
      return 0x0c1f;  // Ctrl-_
    default:
      break;
  }
  if (c < 0x20)
    return static_cast<std::uint16_t>(scan_of(static_cast<unsigned char>(c + 'a' - 1)) | c);
  return static_cast<std::uint16_t>(scan_of(c) | c);  // beyond ASCII: the character alone
}

// A character typed in UTF-8, the terminal's encoding, as code page 437
// has it (as Alt and the keypad give it: no scan code), '?' for one it
// lacks: the length of its bytes, 0 when cut off. A byte that begins no
// UTF-8 character is a character alone.
size_t utf8_key(const unsigned char* bytes, size_t size, std::uint16_t* key) {
  unsigned char c = bytes[0];
  size_t length = c >= 0xc2 && c <= 0xdf   ? 2
                  : c >= 0xe0 && c <= 0xef ? 3
                  : c >= 0xf0 && c <= 0xf4 ? 4
                                           : 1;
  for (size_t i = 1; i < length && i < size; ++i) {
    if ((bytes[i] & 0xc0) != 0x80) length = 1;
  }
  if (length == 1) {
    *key = plain_key(c);
    return 1;
  }
  if (size < length) return 0;
  static iconv_t cd = ::iconv_open("CP437", "UTF-8");
  char in[4], out[4];
  std::memcpy(in, bytes, length);
  char* from = in;
  char* to = out;
  size_t in_left = length, out_left = sizeof out;
  bool one = cd != reinterpret_cast<iconv_t>(-1) &&
             ::iconv(cd, &from, &in_left, &to, &out_left) != static_cast<size_t>(-1) &&
             to - out == 1;
  if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  *key = one ? static_cast<unsigned char>(out[0]) : '?';
  return length;
}

// F1 to F10 with no shift, Shift, Ctrl and Alt; F11 and F12 apart.
std::uint16_t function_key(int n, int modifier) {
  if (n == 11 || n == 12) {
    static const std::uint8_t kHigh[4][2] = {
        {0x85, 0x86}, {0x87, 0x88}, {0x89, 0x8a}, {0x8b, 0x8c}};
    return static_cast<std::uint16_t>(kHigh[modifier][n - 11] << 8);
  }
  static const std::uint8_t kBase[4] = {0x3b, 0x54, 0x5e, 0x68};
  return static_cast<std::uint16_t>((kBase[modifier] + n - 1) << 8);
}

// xterm's modifier parameter (2 Shift, 3 Alt, 5 Ctrl) as 0 to 3: none,
// Shift, Ctrl, Alt.
int modifier_of(int param) {
  switch (param) {
    case 2:
      return 1;
    case 5:
      return 2;
    case 3:
      return 3;
    default:
      return 0;
  }
}

// The key of a CSI or SS3 sequence's final byte and parameters; 0 for
// none the keyboard has.
std::uint16_t sequence_key(unsigned char final, int first, int second) {
  int modifier = modifier_of(second);
  switch (final) {
    case 'A':
      return 0x4800;
    case 'B':
      return 0x5000;
    case 'C':
      return 0x4d00;
    case 'D':
      return 0x4b00;
    case 'H':
      return 0x4700;
    case 'F':
      return 0x4f00;
    case 'P':
      return function_key(1, modifier);
    case 'Q':
      return function_key(2, modifier);
    case 'R':
      return function_key(3, modifier);
    case 'S':
      return function_key(4, modifier);
    case '~':
      break;
    default:
      return 0;
  }
  switch (first) {
    case 1:
    case 7:
      return 0x4700;
    case 2:
      return 0x5200;
    case 3:
      return 0x5300;
    case 4:
    case 8:
      return 0x4f00;
    case 5:
      return 0x4900;
    case 6:
      return 0x5100;
    case 11:
    case 12:
    case 13:
    case 14:
      return function_key(first - 10, modifier);
    case 15:
      return function_key(5, modifier);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return function_key(first - 11, modifier);
    case 23:
    case 24:
      return function_key(first - 12, modifier);
    default:
      return 0;
  }
}

// The escape sequence at `bytes` (ESC first): its length, and its key in
// *key (0: none); 0 when it is not all there yet.
size_t escape_sequence(const unsigned char* bytes, size_t size, std::uint16_t* key) {
  *key = 0;
  if (size < 2) return 0;
  unsigned char kind = bytes[1];
  if (kind != '[' && kind != 'O') {
    // Alt and a letter, as terminals send it.
    std::uint16_t scan = scan_of(kind);
    *key = kind >= 'a' && kind <= 'z' ? scan : 0x011b;
    return *key == 0x011b ? 1 : 2;
  }
  // The Linux console's F1 to F5: ESC [ [ A to E.
  if (kind == '[' && size >= 3 && bytes[2] == '[') {
    if (size < 4) return 0;
    if (bytes[3] >= 'A' && bytes[3] <= 'E') *key = function_key(bytes[3] - 'A' + 1, 0);
    return 4;
  }
  int params[2] = {0, 0};
  int count = 0;
  for (size_t i = 2; i < size; ++i) {
    unsigned char c = bytes[i];
    if (c >= '0' && c <= '9') {
      if (count < 2) params[count] = params[count] * 10 + (c - '0');
    } else if (c == ';') {
      ++count;
    } else if (c >= 0x40 && c <= 0x7e) {
      *key = sequence_key(c, params[0], params[1]);
      return i + 1;
    } else {
      *key = 0;
      return i + 1;  // not a key's sequence: dropped
    }
  }
  return 0;
}

}  // namespace

size_t decode(const unsigned char* bytes, size_t size, bool complete, std::uint16_t* out,
              size_t room, size_t* decoded) {
  size_t at = 0;
  *decoded = 0;
  while (at < size && *decoded < room) {
    unsigned char c = bytes[at];
    if (c == kEndKey) {
      out[(*decoded)++] = kEndRun;
      return at + 1;
    }
    if (c >= 0x80) {
      std::uint16_t key = 0;
      size_t length = utf8_key(bytes + at, size - at, &key);
      if (length == 0) {
        if (!complete) break;  // the rest of it is on its way
        key = plain_key(c);
        length = 1;
      }
      out[(*decoded)++] = key;
      at += length;
      continue;
    }
    if (c != 0x1b) {
      out[(*decoded)++] = plain_key(c);
      ++at;
      continue;
    }
    std::uint16_t key = 0;
    size_t length = escape_sequence(bytes + at, size - at, &key);
    if (length == 0) {
      if (!complete) break;  // the rest of it is on its way
      key = 0x011b;
      length = 1;
    }
    if (key != 0) out[(*decoded)++] = key;
    at += length;
  }
  return at;
}

}  // namespace keys
