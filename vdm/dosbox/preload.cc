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
//
// Only the C library and the dynamic loader are called: SDL's declaration
// is written here as the ABI has it.
#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace {

using CreateSurface = void* (*)(std::uint32_t, int, int, int, std::uint32_t, std::uint32_t,
                                std::uint32_t, std::uint32_t);
using OpenFile = std::FILE* (*)(const char*, const char*);

std::atomic<bool> splash_refused{false};

template <typename Fn>
Fn next_symbol(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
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

__attribute__((visibility("default"))) std::FILE* fopen(const char* name, const char* mode) {
  static OpenFile real = next_symbol<OpenFile>("fopen");
  return unbuffered_if_fifo(real != nullptr ? real(name, mode) : nullptr);
}

__attribute__((visibility("default"))) std::FILE* fopen64(const char* name, const char* mode) {
  static OpenFile real = next_symbol<OpenFile>("fopen64");
  return unbuffered_if_fifo(real != nullptr ? real(name, mode) : nullptr);
}

}  // extern "C"
