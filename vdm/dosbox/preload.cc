// A small shared object that zarvel-vdm preloads into DOSBox, and into
// DOSBox alone, for two things DOSBox 0.74 has no setting for:
//
// - Its start-up splash: GUI_StartUp draws the logo and then spins 600 ms
//   of every run's 670. DOSBox skips it when its one request for a
//   640x400 32-bit surface fails, so the first such request fails here.
//   A DOSBox without the splash never makes that request.
// - Its writes to a FIFO (the run's Y:\OUT) go out in blocks of about
//   4 KiB, or at close; a stream opened on a FIFO is made unbuffered, so a
//   DOS program's output arrives as it writes it.
// - The names of the files it creates: DOS makes HELLO.OBJ, and a host
//   Makefile that names hello.obj would rebuild it every time. With
//   ZARVEL_DOSBOX_KEEP_CASE set (to the run's own directory, whose names
//   stay as they are), a file that DOSBox creates gets a lower-case name,
//   decided as it is created; a later call that names the upper-case file
//   (DOSBox's directory cache keeps the name as DOS gave it) finds the
//   lower-case one. A file that already exists keeps its name, and so do
//   directories.
//
// Only the C library and the dynamic loader are called: SDL's declaration
// is written here as the ABI has it.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

using CreateSurface = void* (*)(std::uint32_t, int, int, int, std::uint32_t, std::uint32_t,
                                std::uint32_t, std::uint32_t);
using OpenFile = std::FILE* (*)(const char*, const char*);

std::atomic<bool> splash_refused{false};

template <typename Fn>
Fn next_symbol(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

// A path with its last part in lower case; the buffer holds it.
constexpr size_t kMaxPath = 4096;
struct Name {
  char text[kMaxPath];
};

using Access = int (*)(const char*, int);

bool exists(const char* path) {
  static Access real = next_symbol<Access>("access");
  return real != nullptr && real(path, F_OK) == 0;
}

// Whether names under this path are DOSBox's to lower: not in the run's
// own directory, and only when that was asked for.
bool lowers(const char* path) {
  static const char* keep = ::getenv("ZARVEL_DOSBOX_KEEP_CASE");
  if (keep == nullptr || path == nullptr || *keep == '\0') return false;
  size_t n = std::strlen(keep);
  return !(std::strncmp(path, keep, n) == 0 && (path[n] == '/' || path[n] == '\0'));
}

// The path with its last part lower-cased in `name`; false when that is
// no different or does not fit.
bool lowered(const char* path, Name* name) {
  size_t n = std::strlen(path);
  if (n >= kMaxPath) return false;
  std::memcpy(name->text, path, n + 1);
  const char* slash = std::strrchr(name->text, '/');
  bool changed = false;
  for (char* c = name->text + (slash != nullptr ? slash - name->text + 1 : 0); *c != '\0'; ++c) {
    if (*c >= 'A' && *c <= 'Z') {
      *c = static_cast<char>(*c - 'A' + 'a');
      changed = true;
    }
  }
  return changed;
}

// The file that is there: as named, else its lower-case twin.
const char* existing(const char* path, Name* name) {
  if (!lowers(path) || exists(path) || !lowered(path, name) || !exists(name->text)) return path;
  return name->text;
}

// The name a file is created by: the one that is there, else lower case.
const char* created(const char* path, Name* name) {
  if (!lowers(path) || exists(path) || !lowered(path, name)) return path;
  return name->text;
}

bool creates(const char* mode) {
  return mode != nullptr &&
         (std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr);
}

std::FILE* unbuffered_if_fifo(std::FILE* file) {
  struct stat st;
  if (file != nullptr && ::fstat(fileno(file), &st) == 0 && S_ISFIFO(st.st_mode))
    std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* SDL_CreateRGBSurface(
    std::uint32_t flags, int width, int height, int depth, std::uint32_t rmask, std::uint32_t gmask,
    std::uint32_t bmask, std::uint32_t amask) {
  static CreateSurface real = next_symbol<CreateSurface>("SDL_CreateRGBSurface");
  if (width == 640 && height == 400 && depth == 32 && !splash_refused.exchange(true))
    return nullptr;
  return real != nullptr ? real(flags, width, height, depth, rmask, gmask, bmask, amask) : nullptr;
}

#define ZARVEL_EXPORT __attribute__((visibility("default")))

ZARVEL_EXPORT std::FILE* fopen(const char* path, const char* mode) {
  static OpenFile real = next_symbol<OpenFile>("fopen");
  Name name;
  path = creates(mode) ? created(path, &name) : existing(path, &name);
  return unbuffered_if_fifo(real != nullptr ? real(path, mode) : nullptr);
}

ZARVEL_EXPORT std::FILE* fopen64(const char* path, const char* mode) {
  static OpenFile real = next_symbol<OpenFile>("fopen64");
  Name name;
  path = creates(mode) ? created(path, &name) : existing(path, &name);
  return unbuffered_if_fifo(real != nullptr ? real(path, mode) : nullptr);
}

using Open = int (*)(const char*, int, ...);

int open_as(const char* symbol, const char* path, int flags, va_list args) {
  Open real = next_symbol<Open>(symbol);
  mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
  Name name;
  path = (flags & O_CREAT) != 0 ? created(path, &name) : existing(path, &name);
  return real != nullptr ? real(path, flags, mode) : -1;
}

ZARVEL_EXPORT int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = open_as("open", path, flags, args);
  va_end(args);
  return fd;
}

ZARVEL_EXPORT int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = open_as("open64", path, flags, args);
  va_end(args);
  return fd;
}

ZARVEL_EXPORT int stat64(const char* path, struct stat64* st) {
  using Stat = int (*)(const char*, struct stat64*);
  static Stat real = next_symbol<Stat>("stat64");
  Name name;
  return real != nullptr ? real(existing(path, &name), st) : -1;
}

ZARVEL_EXPORT int access(const char* path, int how) {
  static Access real = next_symbol<Access>("access");
  Name name;
  return real != nullptr ? real(existing(path, &name), how) : -1;
}

ZARVEL_EXPORT int unlink(const char* path) {
  using Unlink = int (*)(const char*);
  static Unlink real = next_symbol<Unlink>("unlink");
  Name name;
  return real != nullptr ? real(existing(path, &name)) : -1;
}

ZARVEL_EXPORT int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static Rename real = next_symbol<Rename>("rename");
  Name old_name, new_name;
  return real != nullptr ? real(existing(from, &old_name), created(to, &new_name)) : -1;
}

}  // extern "C"
