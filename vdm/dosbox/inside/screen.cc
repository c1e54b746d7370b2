#include "vdm/dosbox/inside/screen.h"

#include <cstring>
#include <string>

#include "vdm/dosbox/inside/message.h"
#include "vdm/dosbox/wire.h"

namespace screen {
namespace {

// A text mode's video memory is a window of 32 KiB at its segment.
constexpr std::uint32_t kWindow = 0x8000;

// Where the process holds the video window MERGE.EXE found: the host
// address of linear address `found_at`; null until found.
unsigned char* video = nullptr;
std::uint32_t found_at = 0;
// MERGE.EXE's screen state, once it has scanned: 0 before.
std::uint32_t state_at = 0;
std::uint64_t last_look_ms = 0;
unsigned polls_since_look = 0;

// Whether BIOS video mode `mode` (its top bit, "keep the screen", left
// out) shows text.
bool is_text_mode(unsigned char mode) { return (mode & 0x7f) <= 3 || (mode & 0x7f) == 7; }

std::uint16_t word_at(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// MERGE.EXE's screen state at `at`, and its page in video memory, as
// merge.S's video_setup left them; false when they are not sound or the
// page is not in the window found.
struct Screen {
  unsigned char* state;
  const unsigned char* page;
  unsigned columns, rows;
  unsigned output;
};

bool screen_at(const Host& host, std::uint32_t at, Screen* s) {
  if (video == nullptr || !message::direct(at, kSeen + kSeenSize)) return false;
  s->state = host.dos + at;
  s->columns = word_at(s->state + kColumns);
  s->rows = word_at(s->state + kRows);
  s->output = s->state[kOutput];
  std::uint32_t window = static_cast<std::uint32_t>(word_at(s->state + kSegment)) * 16;
  std::uint32_t page = word_at(s->state + kPage);
  std::uint32_t bytes = s->columns * s->rows * 2;
  if (s->columns == 0 || s->columns > kLineSize || s->rows == 0 || bytes > kSeenSize ||
      window != found_at - found_at % kWindow || page > kWindow || kWindow - page < bytes)
    return false;
  s->page = video - found_at % kWindow + page;
  return true;
}

// `size` characters at `text`, trailing blanks left out, then CR LF;
// nothing when all are blanks (merge.S's write_text_line).
bool write_text(const Host& host, const Screen& s, const char* text, std::size_t size) {
  while (size > 0 && text[size - 1] == ' ') --size;
  if (size == 0) return true;
  std::string line(text, size);
  line += "\r\n";
  return host.write(s.output, line.data(), line.size());
}

// What the BIOS line holds goes out, and it is blank again (flush_line).
bool flush_line(const Host& host, const Screen& s) {
  unsigned char* length = s.state + kLineLength;
  std::size_t size = word_at(length);
  char* line = reinterpret_cast<char*>(s.state + kLine);
  if (size > 0) {
    if (!write_text(host, s, line, size > kLineSize ? kLineSize : size)) return false;
    length[0] = length[1] = 0;
  }
  std::memset(line, ' ', kLineSize);
  return true;
}

// A row changed: taken into `seen` and, as `mode` says, written as a line
// after what the BIOS line held, or the view marked drawn.
bool take_row(const Host& host, const Screen& s, unsigned r, char mode) {
  std::size_t row_bytes = s.columns * 2;
  const unsigned char* row = s.page + r * row_bytes;
  std::memcpy(s.state + kSeen + r * row_bytes, row, row_bytes);
  if (mode == 2 && host.view != nullptr) host.view[wire::kViewDrawn] = 1;
  if (mode != 1) return true;
  if (!flush_line(host, s)) return false;
  char text[kLineSize];
  for (unsigned c = 0; c < s.columns; ++c)
    text[c] = row[c * 2] != 0 ? static_cast<char>(row[c * 2]) : ' ';
  return write_text(host, s, text, s.columns);
}

bool row_is(const Screen& s, unsigned r, const unsigned char* cells) {
  std::size_t row_bytes = s.columns * 2;
  return std::memcmp(s.page + r * row_bytes, cells + r * row_bytes, row_bytes) == 0;
}

// The rows that differ from `seen` (scan_screen).
bool scan(const Host& host, const Screen& s, char mode) {
  for (unsigned r = 0; r < s.rows; ++r)
    if (!row_is(s, r, s.state + kSeen) && !take_row(host, s, r, mode)) return false;
  return true;
}

// The screen as the last look between calls found it: a row goes out only
// once it has stayed so from one look to the next, so that a row the
// program is halfway through writing does not.
unsigned char looked[kSeenSize];
const unsigned char* looked_page = nullptr;
unsigned looked_columns = 0, looked_rows = 0;

void look(const Host& host, const Screen& s) {
  bool same_page = looked_page == s.page && looked_columns == s.columns && looked_rows == s.rows;
  for (unsigned r = 0; r < s.rows; ++r)
    if (same_page && !row_is(s, r, s.state + kSeen) && row_is(s, r, looked) &&
        !take_row(host, s, r, 1))
      break;
  std::memcpy(looked, s.page, s.columns * s.rows * 2);
  looked_page = s.page;
  looked_columns = s.columns;
  looked_rows = s.rows;
}

bool find(const Host& host, const unsigned char* bytes, const message::Message& msg) {
  if (host.find == nullptr || msg.buffer < 0xa0000 || msg.buffer >= 0xc0000) return false;
  unsigned char* at = host.find(bytes, message::kSize, msg.buffer % kWindow);
  if (at == nullptr) return false;
  video = at;
  found_at = msg.buffer;
  return true;
}

}  // namespace

bool is_screen_message(const unsigned char* message) {
  return message[0] == kFind || message[0] == kScan || message[0] == kTake;
}

void serve(const unsigned char* bytes, const Host& host) {
  message::Message msg = message::parse(bytes);
  Screen s;
  bool served = false;
  if (msg.op == kFind) {
    served = find(host, bytes, msg);
  } else if (screen_at(host, msg.buffer, &s) && host.write != nullptr &&
             host.write(s.output, nullptr, 0)) {
    state_at = msg.buffer;
    if (msg.op == kScan) {
      bool line = msg.mode == kScanAndLine;
      served = scan(host, s, line ? 1 : msg.mode) && (!line || flush_line(host, s));
    } else {
      std::memcpy(s.state + kSeen, s.page, s.columns * s.rows * 2);
      served = true;
    }
  }
  message::answer(host.dos, msg, served, 0);
}

void poll(const Host& host, std::uint64_t now_ms) {
  // DOSBox emulates a millisecond between one look for events and the next
  // (or the second of two): counted, they show that the program ran
  // between two looks, which real time does not when DOSBox waits for
  // the host's processor.
  if (state_at == 0 || ++polls_since_look < kLivePolls || now_ms - last_look_ms < kLiveMs) return;
  last_look_ms = now_ms;
  polls_since_look = 0;
  Screen s;
  if (!screen_at(host, state_at, &s) || s.state[kLive] == 0 || s.state[kBusy] != 0) return;
  if (host.view != nullptr && host.view[wire::kViewDrawn] != 0) return;
  if (!is_text_mode(host.dos[0x449])) return;  // a graphics one shows no text
  look(host, s);
}

bool view_frame(const Host& host, std::string* frame) {
  Screen s;
  if (state_at == 0 || host.view == nullptr || !screen_at(host, state_at, &s)) return false;
  const unsigned char* bios = host.dos + 0x400;
  unsigned char mode = bios[0x49];
  bool text = is_text_mode(mode);
  unsigned page = bios[0x62] & 7;
  frame->assign(1, wire::kViewTag);
  *frame += static_cast<char>(host.view[wire::kViewDrawn]);
  *frame += static_cast<char>(mode);
  *frame += static_cast<char>(text ? s.columns : 0);
  *frame += static_cast<char>(text ? s.rows : 0);
  *frame += static_cast<char>(bios[0x50 + page * 2]);
  *frame += static_cast<char>(bios[0x51 + page * 2]);
  *frame += static_cast<char>(bios[0x61] & 0x20);  // the cursor hidden
  if (text) frame->append(reinterpret_cast<const char*>(s.page), s.columns * s.rows * 2);
  return true;
}

}  // namespace screen
