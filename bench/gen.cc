// zarvel-bench-gen BYTES [CODE]: writes BYTES bytes of the pattern
// i % 251 to standard output in 64 KiB writes, then exits with CODE.
#include <unistd.h>

#include <cstdlib>
#include <vector>

int main(int argc, char* argv[]) {
  if (argc < 2) return 2;
  long bytes = std::atol(argv[1]);
  int code = argc > 2 ? std::atoi(argv[2]) : 0;
  // 251 * 261 bytes: a whole number of pattern periods, so every block
  // continues the pattern where the last one stopped.
  std::vector<char> block(251 * 261);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 251);
  while (bytes > 0) {
    size_t n = static_cast<size_t>(std::min<long>(bytes, static_cast<long>(block.size())));
    ssize_t w = ::write(1, block.data(), n);
    if (w <= 0) return 1;
    bytes -= w;
    if (static_cast<size_t>(w) < n) {
      // A short write: go on from where the pattern stopped.
      return 3;
    }
  }
  return code;
}
