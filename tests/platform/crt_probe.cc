// A program on the real run-time, for tests of what it does before main and
// at exit: "crt_probe WHAT [N]".
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/crt.h"
#include "platform/os2.h"

namespace {

long file_size(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

void report_ending(ULONG termination) {
  std::string text = "ended " + std::to_string(termination) + "\n";
  (void)!::write(2, text.data(), text.size());
  DosExitList(EXLST_EXIT, nullptr);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) return 2;
  std::string what = argv[1];
  int n = argc > 2 ? std::atoi(argv[2]) : 0;
  if (what == "exit") std::exit(n);
  if (what == "return") return n;
  if (what == "stderr") {
    std::fprintf(stderr, "%s: failed (%ld)\n", "zarvel", 5L);
    std::exit(-1);
  }
  if (what == "stdout") {
    // Before and after switching to binary mode.
    std::fputs("t\n", stdout);
    if (crt::setmode(stdout, crt::O_BINARY) != crt::O_TEXT) return 3;
    std::fwrite("b\n\r\n\0", 1, 5, stdout);
    return 0;
  }
  if (what == "terminal") {
    // On a terminal each call goes out when it returns: the test reads it
    // while this program still waits.
    std::fputs("first\n", stdout);
    std::fprintf(stderr, "%s\n", "error");
    char c;
    return std::fread(&c, 1, 1, stdin) == 1 ? 0 : 4;
  }
  if (what == "blocks") {
    // Redirected to a file: nothing goes out until 5120 bytes are held.
    char chunk[100];
    std::memset(chunk, 'x', sizeof chunk);
    crt::setmode(stdout, crt::O_BINARY);
    for (int i = 0; i < 51; ++i) std::fwrite(chunk, 1, sizeof chunk, stdout);
    long before = file_size(1);
    std::fwrite(chunk, 1, sizeof chunk, stdout);
    std::fprintf(stderr, "%ld %ld\n", before, file_size(1));
    return 0;
  }
  if (what == "closed-pipe") {
    // Standard output is a pipe whose reader has gone.
    crt::setmode(stdout, crt::O_BINARY);
    std::string block(65536, 'y');
    size_t written = std::fwrite(block.data(), 1, block.size(), stdout);
    int flushed = std::fflush(stdout);
    std::fprintf(stderr, "alive %d\n", written < block.size() || flushed != 0);
    return 0;
  }
  if (what == "held-interrupt") {
    // Interrupted with its exit list set but no session started: the
    // signal is held for the signal thread, which never starts.
    if (DosExitList(EXLST_ADD, report_ending) != NO_ERROR) return 3;
    ::kill(::getpid(), SIGINT);
    std::fputs("after\n", stderr);
    return 0;
  }
  return 2;
}
