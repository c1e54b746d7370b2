// FILE* streams with the OS/2 run-time's text mode, built on glibc's
// fopencookie so that the logic can use ordinary stdio calls.
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/crt.h"
#include "platform/no_destroy.h"
#include "platform/posix.h"

namespace {

constexpr char kCtrlZ = 0x1A;

struct Cookie {
  int fd;
  bool text;
  bool owns_fd;
  std::string raw;  // bytes read but not yet handed out (text reading)
  bool at_eof = false;
};

// Streams made here, so that set_stream_text can find their cookie.
std::mutex registry_mutex;
std::vector<std::pair<std::FILE*, Cookie*>>& registry() {
  static NoDestroy<std::vector<std::pair<std::FILE*, Cookie*>>> object;
  return *object;
}

ssize_t cookie_write(void* c, const char* buf, size_t size) {
  Cookie* cookie = static_cast<Cookie*>(c);
  if (!cookie->text) return write_all(cookie->fd, buf, size) ? size : 0;
  std::string out;
  out.reserve(size + size / 8 + 1);
  for (size_t i = 0; i < size; ++i) {
    if (buf[i] == '\n') out += '\r';
    out += buf[i];
  }
  return write_all(cookie->fd, out.data(), out.size()) ? size : 0;
}

ssize_t read_some(Cookie* cookie, char* buf, size_t size) {
  for (;;) {
    ssize_t n = ::read(cookie->fd, buf, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Hands out decoded text from cookie->raw. A CR or Ctrl-Z at the end of
// raw stays there until the next byte (or the end of the file) decides it.
size_t decode_text(Cookie* cookie, char* out, size_t size) {
  std::string& raw = cookie->raw;
  size_t in = 0, produced = 0;
  while (in < raw.size() && produced < size) {
    char c = raw[in];
    bool last = in + 1 == raw.size();
    if (c == '\r') {
      if (last && !cookie->at_eof) break;
      if (!last && raw[in + 1] == '\n') {
        out[produced++] = '\n';
        in += 2;
        continue;
      }
    } else if (c == kCtrlZ && last) {
      if (!cookie->at_eof) break;
      ++in;  // the end-of-file mark is not part of the text
      continue;
    }
    out[produced++] = c;
    ++in;
  }
  raw.erase(0, in);
  return produced;
}

ssize_t cookie_read(void* c, char* buf, size_t size) {
  Cookie* cookie = static_cast<Cookie*>(c);
  if (!cookie->text) return read_some(cookie, buf, size);
  for (;;) {
    size_t produced = decode_text(cookie, buf, size);
    if (produced > 0 || (cookie->at_eof && cookie->raw.empty())) {
      return static_cast<ssize_t>(produced);
    }
    char chunk[4096];
    ssize_t n = read_some(cookie, chunk, sizeof chunk);
    if (n < 0) return -1;
    if (n == 0) cookie->at_eof = true;
    cookie->raw.append(chunk, static_cast<size_t>(n));
  }
}

int cookie_close(void* c) {
  std::unique_ptr<Cookie> cookie(static_cast<Cookie*>(c));
  {
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (auto it = registry().begin(); it != registry().end(); ++it) {
      if (it->second == cookie.get()) {
        registry().erase(it);
        break;
      }
    }
  }
  if (cookie->owns_fd && ::close(cookie->fd) != 0) return -1;
  return 0;
}

}  // namespace

std::FILE* open_fd_stream(int fd, bool text, bool owns_fd, const char* mode) {
  auto cookie = std::make_unique<Cookie>();
  cookie->fd = fd;
  cookie->text = text;
  cookie->owns_fd = owns_fd;
  cookie_io_functions_t io = {cookie_read, cookie_write, nullptr, cookie_close};
  std::FILE* stream = fopencookie(cookie.get(), mode, io);
  if (stream == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(registry_mutex);
  registry().emplace_back(stream, cookie.release());
  return stream;
}

int set_stream_text(std::FILE* stream, bool text) {
  Cookie* cookie = nullptr;
  {
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (auto& entry : registry()) {
      if (entry.first == stream) cookie = entry.second;
    }
  }
  if (cookie == nullptr) return -1;
  // Bytes already buffered were written in the old mode.
  if (std::fflush(stream) != 0) return -1;
  int previous = cookie->text ? crt::O_TEXT : crt::O_BINARY;
  cookie->text = text;
  return previous;
}
