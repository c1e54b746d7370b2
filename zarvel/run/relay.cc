#include "zarvel/run/relay.h"

#include <cerrno>
#include <cstdio>

#include "zarvel/run/runstate.h"

namespace {

// Reads ask for 79 bytes, the pipes' inbound buffer size.
constexpr ULONG kReadSize = 79;

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool note_stdout_error() {
  Stdout_error = errno != 0 ? errno : EIO;
  return false;
}

bool write_out(const char* data, ULONG count) {
  errno = 0;
  return std::fwrite(data, 1, count, stdout) == count || note_stdout_error();
}

bool flush_out() {
  errno = 0;
  return std::fflush(stdout) == 0 || note_stdout_error();
}

}  // namespace

void transfer_data(HPIPE* pipe) {
  char buffer[kReadSize];
  // Reads that do not wait tell when the pipe is empty for the moment.
  DosSetNPHState(*pipe, NP_NOWAIT | NP_READMODE_BYTE);
  for (;;) {
    ULONG count = 0;
    APIRET rc = DosRead(*pipe, buffer, kReadSize, &count);
    if (rc == ERROR_NO_DATA) {
      // Whatever was read goes out before the relay waits for more, so a
      // line shows as soon as the DOS command writes it, however
      // standard output is buffered; in bulk the buffer still fills.
      if (!flush_out()) return;
      DosSetNPHState(*pipe, NP_WAIT | NP_READMODE_BYTE);
      rc = DosRead(*pipe, buffer, kReadSize, &count);
      DosSetNPHState(*pipe, NP_NOWAIT | NP_READMODE_BYTE);
    }
    if (rc != NO_ERROR)
      std::fprintf(stderr, "%s: DosRead failed (%ld)\n", Exename.c_str(), static_cast<long>(rc));
    // Every byte goes out, zero bytes included. A failed write ends the
    // relay: main decides what becomes of the session.
    if (count != 0 && !write_out(buffer, count)) return;
    if (rc != NO_ERROR || count == 0) {
      flush_out();
      return;
    }
  }
}

// Only the platform's pipe and thread services are called here.
void read_errpipe(ULONG) {
  DosConnectNPipe(Rcdpipe);
  RCstring[0] = '\0';
  ULONG used = 0;
  char overflow[kReadSize];
  for (;;) {
    ULONG count = 0;
    APIRET rc;
    if (used < kReadSize) {
      // Each read lands behind the previous ones, so a code that arrives
      // in pieces is read whole.
      rc = DosRead(Rcdpipe, RCstring + used, kReadSize - used, &count);
      used += count;
      RCstring[used] = '\0';
    } else {
      // Full: go on draining, so the DOS side never blocks on its write.
      rc = DosRead(Rcdpipe, overflow, kReadSize, &count);
    }
    if (rc != NO_ERROR || count == 0) break;
  }
  DosExit(EXIT_THREAD, 0);
}

int parse_exit_code(const char* text) {
  while (is_blank(*text)) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (*text < '0' || *text > '9') return -1;
  int value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Past 255 the value no longer matters; stopping there cannot overflow.
    if (value <= 255) value = value * 10 + (*text - '0');
  }
  if (negative && value != 0) return -1;
  return value <= 255 ? value : -1;
}
