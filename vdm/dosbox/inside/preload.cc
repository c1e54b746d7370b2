// A small shared object that zarvel-vdm preloads into DOSBox, and into
// DOSBox alone, for two things DOSBox 0.74 has no setting for:
//
// - Its start-up splash: GUI_StartUp draws the logo and then spins 600 ms
//   of every run's 670. DOSBox skips it when its one request for a
//   640x400 32-bit surface fails, so the first such request fails here.
//   A DOSBox without the splash never makes that request.
// - Its writes to a FIFO (the run's Y:\OUT) go out in blocks of about
//   4 KiB, or at close; a stream opened on a FIFO goes out within a
//   millisecond of emulation instead, so a DOS program's output arrives as
//   it writes it.
// - The names of the files it creates: DOS makes HELLO.OBJ, and a host
//   Makefile that names hello.obj would rebuild it every time. With
//   ZARVEL_DOSBOX_KEEP_CASE set (to the run's own directory, whose names
//   stay as they are), a file that DOSBox creates gets a lower-case name,
//   decided as it is created; a later call that names the upper-case file
//   (DOSBox's directory cache keeps the name as DOS gave it) finds the
//   lower-case one. A file that already exists keeps its name, and so do
//   directories.
//
// - Runs (wire.h): where the agent asks for its request, a warm engine's
//   DOSBox forks, and only the fork goes on, as the run; the engine
//   itself never runs a program, so nothing of a run reaches the next. A
//   cold run's DOSBox becomes the run there itself. A run's files on Y:
//   cannot be removed or replaced by its program, and the run ends when
//   zarvel-vdm goes.
// - A cold run's speed: DOSBox's cycles=max starts every process slow and
//   climbs for a second, so a cold run starts where an engine or an
//   earlier run measured (inside/cycles.h); an engine's memory is made
//   huge pages before its first fork, so that each fork copies fewer
//   page table entries.
// - Drive Y:'s bound: what a run's program writes to Y: (its TEMP) holds
//   at most the megabytes it was given; past them a write is cut short,
//   as on a full disk.
//
// Only the C library and the dynamic loader are called: SDL's declaration
// is written here as the ABI has it.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "vdm/dosbox/inside/cycles.h"
#include "vdm/dosbox/inside/handles.h"
#include "vdm/dosbox/inside/keys.h"
#include "vdm/dosbox/inside/maps.h"
#include "vdm/dosbox/inside/message.h"
#include "vdm/dosbox/inside/prefault.h"
#include "vdm/dosbox/inside/screen.h"
#include "vdm/dosbox/wire.h"

#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25  // Linux 6.1; older C libraries do not name it
#endif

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

// Files this run removed or renamed away, by their host names: a DOS
// program that writes a file in place of one (EDLIN renames NOTES.TXT to
// NOTES.BAK and writes NOTES.TXT anew) gives it the host name it had, so
// that a Makefile or git still finds it.
constexpr size_t kGoneNames = 32;
constexpr size_t kGoneName = 512;
char gone_names[kGoneNames][kGoneName];
size_t gone_next = 0;

void note_gone(const char* path) {
  if (path == nullptr || std::strlen(path) >= kGoneName) return;
  std::strcpy(gone_names[gone_next % kGoneNames], path);
  ++gone_next;
}

const char* gone_name(const char* path) {
  for (size_t i = 0; i < kGoneNames && i < gone_next; ++i) {
    if (::strcasecmp(gone_names[i], path) == 0) return gone_names[i];
  }
  return nullptr;
}

// The name a file is created by: the one that is there, else the one a
// file of that DOS name had before this run removed it, else lower case.
const char* created(const char* path, Name* name) {
  if (!lowers(path) || exists(path)) return path;
  if (const char* was = gone_name(path)) return was;
  if (!lowered(path, name)) return path;
  return name->text;
}

// Whether the last part of `path` names a DOS device, whatever its
// directory and extension (AUX, COM1.TXT, C:\SUB\CLOCK$): DOS has one
// there, never a file. DOSBox serves CON, NUL and the ports it emulates
// itself; the rest reach the host by such a name.
bool names_device(const char* path) {
  static const char* const kDevices[] = {"CON",  "NUL",  "AUX",  "PRN",  "COM1",  "COM2",
                                         "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
  const char* slash = std::strrchr(path, '/');
  const char* last = slash != nullptr ? slash + 1 : path;
  size_t base = std::strcspn(last, ".");
  for (const char* device : kDevices) {
    if (std::strlen(device) == base && ::strncasecmp(last, device, base) == 0) return true;
  }
  return false;
}

bool writes(const char* mode) {
  return mode != nullptr &&
         (std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr ||
          std::strchr(mode, '+') != nullptr);
}

bool creates(const char* mode) {
  return mode != nullptr &&
         (std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr);
}

// The run's output, standard error and screen lines are FIFOs, which
// zarvel-vdm reads as they come. Their streams are buffered, so that a
// program writing a byte at a time is not a system call a byte, and what
// they hold goes out when DOSBox next looks for events (a millisecond of
// emulation), before the object or DOSBox waits for input, and before
// another FIFO is written, so the order of what arrives is the order it
// was written in.
std::FILE* fifo_streams[8];
std::FILE* fifo_pending = nullptr;  // the one FIFO stream holding bytes

void flush_fifo() {
  if (fifo_pending == nullptr) return;
  std::FILE* file = fifo_pending;
  fifo_pending = nullptr;
  std::fflush(file);
}

bool is_fifo_stream(std::FILE* file) {
  for (std::FILE* f : fifo_streams)
    if (f != nullptr && f == file) return true;
  return false;
}

std::FILE* noted_if_fifo(std::FILE* file) {
  struct stat st;
  if (file == nullptr || ::fstat(fileno(file), &st) != 0 || !S_ISFIFO(st.st_mode)) return file;
  for (std::FILE*& slot : fifo_streams) {
    if (slot != nullptr) continue;
    slot = file;
    std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
    return file;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);  // too many to keep: as they come
  return file;
}

void forget_fifo(std::FILE* file) {
  if (fifo_pending == file) fifo_pending = nullptr;
  for (std::FILE*& slot : fifo_streams)
    if (slot == file) slot = nullptr;
}

// ---- Runs ---------------------------------------------------------------

// DOSBox as it is (no run comes), a cold run's, or a warm engine's.
enum class Mode { kPlain, kCold, kEngine };
Mode mode = Mode::kPlain;

// The time DOSBox waited in request_opened() is none of its own: with
// cycles=max it would take the wait for a slow host and run the program
// at a fraction of its speed until it had measured again. So its clock
// (SDL_GetTicks, below) leaves the wait out.
std::uint32_t waited_ms = 0;

std::uint32_t sdl_ticks() {
  using Ticks = std::uint32_t (*)();
  static Ticks real = next_symbol<Ticks>("SDL_GetTicks");
  return real != nullptr ? real() : 0;
}

// The run's files (wire::kRunFiles) as they were when the run began.
struct RunFile {
  dev_t dev;
  ino_t ino;
  bool read_only;
  const char* name;
};
constexpr size_t kRunFileCount = sizeof wire::kRunFiles / sizeof wire::kRunFiles[0];
RunFile run_files[kRunFileCount];
size_t run_file_count = 0;
RunFile input_file = {};  // Y:\IN, which reads the run's input
RunFile code_file = {};   // Y:\RC, which gets the exit code at the end
bool in_run = false;
volatile int run_channel = -1;

bool send_tag(int fd, char tag, const void* data = nullptr, size_t size = 0) {
  char buf[16];
  buf[0] = tag;
  if (size > sizeof buf - 1) size = sizeof buf - 1;
  if (size > 0) std::memcpy(buf + 1, data, size);
  return ::send(fd, buf, size + 1, MSG_NOSIGNAL) == static_cast<ssize_t>(size + 1);
}

// The run's file whose removal was just refused: DOSBox, when a removal
// fails, opens the file for writing to learn whether it could be removed
// at all, and if it can, closes every DOS handle to it and tries again,
// which would close the run's output under the program. That open is
// refused too, and the handles stay.
const RunFile* refused_removal = nullptr;

const RunFile* run_file_of(const char* path) {
  if (!in_run || path == nullptr) return nullptr;
  struct stat st;
  if (::fstatat(AT_FDCWD, path, &st, 0) != 0) return nullptr;
  for (size_t i = 0; i < run_file_count; ++i) {
    if (run_files[i].dev == st.st_dev && run_files[i].ino == st.st_ino) return &run_files[i];
  }
  return nullptr;
}

// Whether this open for writing is DOSBox's probe after a removal of a
// run's file was refused.
bool probes_refused_removal(const char* path, const char* mode) {
  const RunFile* refused = refused_removal;
  refused_removal = nullptr;
  return refused != nullptr && writes(mode) && run_file_of(path) == refused;
}

// Whether `path` is one of the run's files that may not be removed or
// renamed, or (`writing`) one of those that may not be written either.
// Compared by the file itself, whatever name leads to it.
bool guarded(const char* path, bool writing) {
  const RunFile* f = run_file_of(path);
  return f != nullptr && (f->read_only || !writing);
}

void note_run_files() {
  for (size_t i = 0; i < kRunFileCount; ++i) {
    char path[64] = "Y/";
    std::strncat(path, wire::kRunFiles[i], sizeof path - 3);
    struct stat st;
    if (::fstatat(AT_FDCWD, path, &st, 0) != 0) continue;
    run_files[run_file_count++] = {st.st_dev, st.st_ino, i < wire::kReadOnlyRunFiles,
                                   wire::kRunFiles[i]};
    if (std::strcmp(wire::kRunFiles[i], wire::kInputFile) == 0)
      input_file = run_files[run_file_count - 1];
    if (std::strcmp(wire::kRunFiles[i], wire::kCodeFile) == 0)
      code_file = run_files[run_file_count - 1];
  }
}

// Y:\RC's bytes are held in memory, not on Y:'s storage, and go back with
// the run's end (wire::kEndedTag): a full drive never loses the exit code.
int code_memory = -1;

bool is_code_path(const char* path, const char* mode) {
  const RunFile* f = writes(mode) ? run_file_of(path) : nullptr;
  return f != nullptr && f->dev == code_file.dev && f->ino == code_file.ino;
}

std::FILE* code_opened(const char* mode) {
  if (code_memory < 0) code_memory = ::memfd_create("zarvel-rc", MFD_CLOEXEC);
  if (code_memory < 0) return nullptr;
  if (creates(mode) && ::ftruncate(code_memory, 0) != 0) return nullptr;
  int fd = ::fcntl(code_memory, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  ::lseek(fd, 0, SEEK_SET);
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) ::close(fd);
  return file;
}

// The run is over: its exit code goes with the end.
void send_last_view();

// A cold run's speed (inside/cycles.h): DOSBox's maximum, what it was as
// the run began, and the most it came to. A program's file I/O makes
// DOSBox lower it again (CL /c ends at a fifth of what it computed at), so
// the most is what tells the host's speed.
// SDL's own threads may read the clock too.
std::int32_t* cycle_max = nullptr;
std::int32_t cycles_at_start = 0;
std::atomic<std::int32_t> cycles_peak{0};

void start_at_known_speed() {
  cycle_max = cycles::find_max();
  if (cycle_max == nullptr) return;
  const char* known = ::getenv(wire::kCyclesVar);
  long speed = known != nullptr ? std::strtol(known, nullptr, 10) : 0;
  if (speed > *cycle_max && speed < cycles::kLimitMarker)
    *cycle_max = static_cast<std::int32_t>(speed);
  cycles_at_start = *cycle_max;
  cycles_peak = cycles_at_start;
}

// Seen as DOSBox reads its clock, which it does every emulated millisecond.
void note_speed() {
  if (cycle_max == nullptr) return;
  std::int32_t now = __atomic_load_n(cycle_max, __ATOMIC_RELAXED);
  std::int32_t peak = cycles_peak.load(std::memory_order_relaxed);
  while (now > peak && !cycles_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

// Only a speed DOSBox measured: a run too short for that tells nothing.
void send_speed() {
  note_speed();
  std::int32_t peak = cycles_peak;
  if (peak == cycles_at_start) return;
  send_tag(run_channel, wire::kCyclesTag, &peak, sizeof peak);
}

// An engine has computed for a second before it waits for runs: the speed
// it came to is one for a cold run to start at. Kept beside the engines
// (the engine's directory is one of theirs).
void keep_engine_speed() {
  std::int32_t* max = cycles::find_max();
  if (max != nullptr) cycles::keep_if_faster("../.cycles", *max);
}

[[noreturn]] void end_run() {
  std::fflush(nullptr);
  send_last_view();
  char code[15];
  ssize_t n = code_memory >= 0 ? ::pread(code_memory, code, sizeof code, 0) : 0;
  // Before the end goes: zarvel-vdm kills the run once it has it. The
  // first run pays for it, once.
  prefault::learn_from_this_run();
  send_speed();
  send_tag(run_channel, wire::kEndedTag, code, n > 0 ? static_cast<size_t>(n) : 0);
  ::_exit(0);
}

// ---- Drive Y:'s bound --------------------------------------------------

// Y: is on the pipe directory's storage, which all of the user's runs
// share (often a small tmpfs): a program that filled it would stop every
// other run. So Y: holds at most wire::kTempSizeVar megabytes: a write
// past them is cut short, as on a full disk, and zarvel-vdm is told once,
// to say which drive it was. Growth is counted cheaply as files grow, and
// Y: is counted exactly only when that count reaches the bound.
std::uint64_t temp_bound = 0;  // bytes; 0: none
std::uint64_t temp_used = 0;   // at least what Y: holds
bool temp_full_told = false;

// The streams DOSBox has open for writing on Y:, and how far each one's
// growth has been counted (its buffer is not in its size yet).
struct TempStream {
  std::FILE* file = nullptr;
  std::int64_t counted_end = 0;
};
TempStream temp_streams[256];

bool on_run_drive(const char* path) {
  return in_run && temp_bound > 0 && path != nullptr && path[0] == 'Y' &&
         (path[1] == '/' || path[1] == '\0');
}

// Past the last slot in use: every write looks here.
size_t temp_streams_end = 0;

TempStream* temp_stream(std::FILE* file) {
  if (file == nullptr) return nullptr;
  for (size_t i = 0; i < temp_streams_end; ++i)
    if (temp_streams[i].file == file) return &temp_streams[i];
  return nullptr;
}

TempStream* temp_stream_of_fd(int fd) {
  for (TempStream& t : temp_streams)
    if (t.file != nullptr && fileno(t.file) == fd) return &t;
  return nullptr;
}

// What the directory `dir` (closed here) holds: a file's size, or the
// blocks it takes when they are more (a file of a byte takes a page).
std::uint64_t usage_of(int dir) {
  DIR* d = ::fdopendir(dir);
  if (d == nullptr) {
    ::close(dir);
    return 0;
  }
  std::uint64_t total = 0;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::uint64_t blocks = static_cast<std::uint64_t>(st.st_blocks) * 512;
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (S_ISREG(st.st_mode)) total += size > blocks ? size : blocks;
    if (!S_ISDIR(st.st_mode)) continue;
    total += blocks;
    int sub = ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) total += usage_of(sub);
  }
  ::closedir(d);
  return total;
}

// Y: counted exactly, what its streams hold back written first.
void count_temp_exactly() {
  for (TempStream& t : temp_streams) {
    if (t.file == nullptr) continue;
    std::fflush(t.file);
    t.counted_end = 0;
  }
  int y = ::open("Y", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  temp_used = y >= 0 ? usage_of(y) : 0;
}

// Y: is full: by its bound ('B') or its storage ('S').
void tell_temp_full(char why) {
  if (temp_full_told || run_channel < 0) return;
  temp_full_told = true;
  send_tag(run_channel, wire::kTempFullTag, &why, 1);
}

// How many of `want` bytes that the stream writes at `at` fit Y:'s
// bound; what they add is counted.
size_t temp_room(TempStream* t, std::int64_t at, size_t want) {
  for (bool exact = false;; exact = true) {
    struct stat st;
    if (::fstat(fileno(t->file), &st) != 0) return want;
    std::int64_t base = st.st_size > t->counted_end ? st.st_size : t->counted_end;
    std::uint64_t gap = at > base ? static_cast<std::uint64_t>(at - base) : 0;
    std::uint64_t overwritten =
        at < base ? std::min<std::uint64_t>(want, static_cast<std::uint64_t>(base - at)) : 0;
    std::uint64_t appended = want - overwritten;
    std::uint64_t room = temp_bound > temp_used ? temp_bound - temp_used : 0;
    if (appended == 0 || gap + appended <= room) {
      temp_used += gap + appended;
      t->counted_end = std::max<std::int64_t>(base, at + static_cast<std::int64_t>(want));
      return want;
    }
    if (!exact) {
      count_temp_exactly();
      continue;
    }
    tell_temp_full('B');
    std::uint64_t fits = room > gap ? std::min(appended, room - gap) : 0;
    if (fits > 0) {
      temp_used += gap + fits;
      t->counted_end = at + static_cast<std::int64_t>(overwritten + fits);
    }
    return static_cast<size_t>(overwritten + fits);
  }
}

// Whether a file on Y: may be made `length` bytes long.
bool temp_takes_length(TempStream* t, std::int64_t length) {
  struct stat st;
  if (::fstat(fileno(t->file), &st) != 0) return true;
  std::int64_t base = st.st_size > t->counted_end ? st.st_size : t->counted_end;
  if (length <= base) return true;
  return temp_room(t, base, static_cast<size_t>(length - base)) ==
         static_cast<size_t>(length - base);
}

// A stream DOSBox opened for writing on a file of Y: is counted; with no
// slot left for it, it is not opened (DOS: too many open files). The
// run's FIFOs take no storage, and its exit code must get through.
std::FILE* counted_if_temp(std::FILE* file, const char* path, const char* mode) {
  if (file == nullptr || !writes(mode) || !on_run_drive(path)) return file;
  struct stat st;
  if (::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode) ||
      (st.st_dev == code_file.dev && st.st_ino == code_file.ino))
    return file;
  TempStream* slot = nullptr;
  for (TempStream& t : temp_streams) {
    if (t.file == nullptr) {
      slot = &t;
      temp_streams_end = std::max(temp_streams_end, static_cast<size_t>(slot - temp_streams) + 1);
      break;
    }
  }
  if (slot == nullptr) {
    using Close = int (*)(std::FILE*);
    static Close real_close = next_symbol<Close>("fclose");
    if (real_close != nullptr) real_close(file);
    errno = EMFILE;
    return nullptr;
  }
  *slot = {file, 0};
  return file;
}

unsigned long hex_number(const char** text) {
  unsigned long n = 0;
  for (;; ++*text) {
    char c = **text;
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return n;
    n = n * 16 + static_cast<unsigned long>(digit);
  }
}

// DOS's memory as a linear address 0, found from MERGE.EXE's magic and the
// linear address MERGE.EXE put after it; null until it is found.
unsigned char* dos_memory = nullptr;
// Where the mapping that holds it ends: MERGE.EXE is in its first 1 MiB
// and 64 KiB, as far as that goes.
unsigned char* dos_memory_end = nullptr;
// MERGE.EXE's line flag (merge.S): set while DOS reads a line.
volatile char* line_flag = nullptr;

// Calls `visit` with the bounds of each private writable mapping of the
// process. Only what a signal handler may do: the maps are read with
// read(2) into a buffer of its own.
template <typename Visit>
void for_each_private_mapping(Visit visit) {
  int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return;
  static char text[1 << 16];
  size_t have = 0;
  for (;;) {
    ssize_t n = ::read(maps, text + have, sizeof text - 1 - have);
    if (n > 0) have += static_cast<size_t>(n);
    text[have] = '\0';
    char* line = text;
    char* end;
    while ((end = std::strchr(line, '\n')) != nullptr) {
      *end = '\0';
      const char* c = line;
      unsigned long from = hex_number(&c), to = *c == '-' ? (++c, hex_number(&c)) : 0;
      bool private_rw = *c == ' ' && c[1] == 'r' && c[2] == 'w' && c[4] == 'p';
      if (private_rw && to > from)
        visit(reinterpret_cast<unsigned char*>(from), reinterpret_cast<unsigned char*>(to));
      line = end + 1;
    }
    size_t rest = have - static_cast<size_t>(line - text);
    std::memmove(text, line, rest);
    have = rest;
    if (n <= 0) break;
  }
  ::close(maps);
}

// Calls `visit` with the byte after each copy of wire::kBreakMagic from
// `at` to `end`.
template <typename Visit>
void for_each_break_magic_in(unsigned char* at, unsigned char* end, Visit visit) {
  constexpr size_t kMagic = sizeof wire::kBreakMagic - 1;
  size_t left = static_cast<size_t>(end - at);
  while (left > kMagic) {
    void* found = ::memmem(at, left - 1, wire::kBreakMagic, kMagic);
    if (found == nullptr) break;
    char* after = static_cast<char*>(found) + kMagic;
    visit(after);
    left -= static_cast<size_t>(reinterpret_cast<unsigned char*>(after) + 1 - at);
    at = reinterpret_cast<unsigned char*>(after) + 1;
  }
}

// Calls `visit` with the byte after each copy of wire::kBreakMagic in a
// writable mapping of the process (MERGE.EXE's in DOS's memory, and any
// stale copy of its bytes in a buffer) and that mapping's end. It reads
// every page of the process, tens of MiB a fork has never touched (some
// 14 ms), so it is the last way.
template <typename Visit>
void for_each_break_magic(Visit visit) {
  for_each_private_mapping([&visit](unsigned char* from, unsigned char* to) {
    for_each_break_magic_in(from, to, [&](char* after) { visit(after, to); });
  });
}

// Sets the Ctrl-Break flag of MERGE.EXE, wherever DOS's memory holds it (a
// stale copy takes it harmlessly).
void set_dos_break() {
  if (dos_memory == nullptr) {
    for_each_break_magic([](char* flag, unsigned char*) { *flag = 1; });
    return;
  }
  for_each_break_magic_in(dos_memory, dos_memory_end, [](char* flag) { *flag = 1; });
}

// zarvel-vdm is gone (its socket hung up): the run ends with it; or it
// says that zarvel was interrupted: the program gets DOS's Ctrl-Break.
void on_channel_signal(int) {
  int saved = errno;
  struct pollfd p = {run_channel, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
    char tag = 0;
    if (::recv(run_channel, &tag, 1, MSG_DONTWAIT) == 1 && tag == wire::kBreakTag)
      set_dos_break();
  }
  if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0) ::_exit(1);
  errno = saved;
}

void end_with_channel(int fd) {
  run_channel = fd;
  struct sigaction sa = {};
  sa.sa_handler = on_channel_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGIO, &sa, nullptr);
  ::fcntl(fd, F_SETOWN, ::getpid());
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_ASYNC);
  on_channel_signal(SIGIO);  // it may have gone already
}

// The descriptor of the run's input, sent with its request; -1 for none.
int run_input = -1;
// The terminal the session types into, sent instead; -1 for none.
int run_keyboard = -1;
// The run has a keyboard: that terminal, or DOSBox's own window.
bool has_keyboard = false;

// A request from `fd`, waiting at most `ms`: its size, or -1. The input
// that came with it is run_input.
ssize_t receive_request(int fd, char* buf, int ms) {
  struct pollfd p = {fd, POLLIN, 0};
  if (::poll(&p, 1, ms) <= 0) return -1;
  struct iovec iov = {buf, wire::kMaxRequest};
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  struct msghdr msg = {};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  int input = -1;
  for (struct cmsghdr* c = n > 0 ? CMSG_FIRSTHDR(&msg) : nullptr; c != nullptr;
       c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS &&
        c->cmsg_len == CMSG_LEN(sizeof(int)))
      std::memcpy(&input, CMSG_DATA(c), sizeof(int));
  }
  bool keyboard = n > 0 && buf[0] == wire::kKeyboardRequestTag;
  bool window = n > 0 && buf[0] == wire::kWindowRequestTag;
  if (n < 2 || (buf[0] != wire::kRequestTag && !keyboard && !window) ||
      std::memchr(buf, '\0', n) == nullptr || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
    if (input >= 0) ::close(input);
    return -1;
  }
  (keyboard ? run_keyboard : run_input) = input;
  has_keyboard = keyboard || window;
  return n;
}

// ---- The run's input ----------------------------------------------------

// Y:\IN, opened, is a stream on run_input (never on the empty file), read
// here, not by stdio: each read takes what the program asks for, waiting
// as a file read does, and nothing more. Positions count from where the
// input was when the run began; on a pipe, only the current one is known.
constexpr int kMaxInputStreams = 8;
std::FILE* input_streams[kMaxInputStreams];
off_t input_base = -1;  // where a seekable input was; -1: a pipe
off_t input_taken = 0;  // where a pipe's readers are
// A pipe cannot seek, yet DOS programs do, as MS-DOS's pipes are files:
// FIND reads 4 KiB and seeks back to the start of the line it cut. The
// last bytes read from a pipe are kept, so that a seek back over them
// reads them again.
constexpr off_t kPipeHistory = 1 << 16;
unsigned char pipe_history[kPipeHistory];
off_t pipe_read = 0;  // what has been read from the pipe

bool is_input_stream(std::FILE* file) {
  if (file == nullptr || run_input < 0) return false;
  for (std::FILE* f : input_streams)
    if (f == file) return true;
  return false;
}

bool is_input_path(const char* path) {
  if (!in_run || run_input < 0 || path == nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  if (strcasecmp(slash != nullptr ? slash + 1 : path, wire::kInputFile) != 0) return false;
  struct stat st;
  return ::stat(path, &st) == 0 && st.st_dev == input_file.dev && st.st_ino == input_file.ino;
}

std::FILE* input_opened() {
  int fd = ::fcntl(run_input, F_DUPFD_CLOEXEC, 3);
  std::FILE* file = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IONBF, 0);
  for (std::FILE*& slot : input_streams) {
    if (slot != nullptr) continue;
    slot = file;
    return file;
  }
  std::fclose(file);
  errno = EMFILE;
  return nullptr;
}

// A program that goes on reading its input at the end of it is waiting
// for a key or a line nobody will type (DEBUG or EDLIN after their
// script, CHKDSK's question): after this many reads at the end in a row,
// the run ends as a key wait does, with the message and 255, rather than
// spin for ever.
constexpr int kReadsAtEnd = 1000;
int reads_at_end = 0;

void end_as_key_wait() {
  ::close(::open(wire::kKeyWaitFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  end_run();
}

// The run's output and standard error files as DOSBox has them open: a
// program that takes handle 1 or 2 for the console (MS-DOS 2.0's MORE, at
// the end of a screen) and reads it waits for a key, which this session
// has none of.
std::FILE* console_streams[8];

std::FILE* noted_if_console(std::FILE* file, const char* path) {
  const RunFile* f = file != nullptr ? run_file_of(path) : nullptr;
  if (f == nullptr || (std::strcmp(f->name, "OUT") != 0 && std::strcmp(f->name, "ERR") != 0))
    return file;
  for (std::FILE*& slot : console_streams) {
    if (slot != nullptr) continue;
    slot = file;
    break;
  }
  return file;
}

bool reads_console(std::FILE* file) {
  for (std::FILE* f : console_streams)
    if (f != nullptr && f == file) return true;
  return false;
}

size_t read_input(std::FILE* file, void* data, size_t want) {
  flush_fifo();
  char* at = static_cast<char*>(data);
  size_t got = 0;
  bool pipe = input_base < 0;
  // After a seek back on a pipe: again what was read before.
  for (; pipe && got < want && input_taken < pipe_read; ++got, ++input_taken)
    at[got] = static_cast<char>(pipe_history[input_taken % kPipeHistory]);
  while (got < want) {
    ssize_t n = ::read(fileno(file), at + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {fileno(file), POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    if (n <= 0) break;
    for (ssize_t i = 0; pipe && i < n; ++i)
      pipe_history[(pipe_read + i) % kPipeHistory] = static_cast<unsigned char>(at[got + i]);
    got += static_cast<size_t>(n);
    if (pipe) {
      pipe_read += n;
      input_taken += n;
      // What the pipe has, as read(2) gives it, when that ends a line: the
      // input streams (tail -f | find), and no program reads a line cut
      // in two where a file would not cut it (FIND would print a stray
      // line feed).
      if (at[got - 1] == '\n') break;
    }
  }
  // DOSBox's line input, once a read found the end, asks for 0 bytes
  // from then on: those are reads at the end too.
  if (got > 0 || (want == 0 && reads_at_end == 0)) {
    reads_at_end = 0;
  } else if (++reads_at_end >= kReadsAtEnd) {
    end_as_key_wait();
  }
  return got;
}

// ---- The keyboard -------------------------------------------------------

// A session with a keyboard (the terminal, in raw mode while the run
// lasts) has its keys put into the BIOS keyboard buffer, where INT 16h
// and DOS's console reads take them, as a PC's keyboard does. DOSBox
// looks for events between slices of emulation (SDL_PollEvent, below):
// there, never in a signal handler, the buffer is filled.


// The private writable mappings of 64 KiB or more, as the process had them
// when first asked: an engine asks before it forks, so each run has them
// without reading /proc/self/maps again (some 400 lines, a millisecond or
// more each time). DOSBox's blocks of memory are there from its start.
struct Mapping {
  unsigned char* from;
  unsigned char* to;
};
Mapping big_mappings[64];
int big_mapping_count = -1;

void note_big_mappings() {
  if (big_mapping_count >= 0) return;
  big_mapping_count = 0;
  for_each_private_mapping([](unsigned char* from, unsigned char* to) {
    if (to - from >= 0x10000 && big_mapping_count < 64) big_mappings[big_mapping_count++] = {from, to};
  });
}

// MERGE.EXE's line flag, after its break flag at `after`, whose linear
// address MERGE.EXE put just after it: DOS's memory, in a mapping that
// ends at `mapping_end`, is found from it.
void take_break_flag(char* after, unsigned char* mapping_end) {
  std::uint32_t linear;
  std::memcpy(&linear, after + 1, sizeof linear);
  if (linear == 0 || linear >= (1u << 20) || dos_memory != nullptr) return;
  dos_memory = reinterpret_cast<unsigned char*>(after) - (sizeof wire::kBreakMagic - 1) - linear;
  dos_memory_end = std::min(mapping_end, dos_memory + 0x110000);
  line_flag = after + 1 + sizeof linear;
}

void find_dos_memory() { for_each_break_magic(take_break_flag); }

// Where a block was found before, by a run of the same engine: each fork
// has the engine's mappings, so the next run tries there first. In memory
// the engine's forks share (make_found_room); none in a cold run.
struct BlockFound {
  std::uintptr_t start;  // 0: not yet
  std::uintptr_t high;
};
struct FoundRoom {
  BlockFound dos, video;
};
FoundRoom* found_room = nullptr;

void make_found_room() {
  void* shared = ::mmap(nullptr, sizeof(FoundRoom), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared != MAP_FAILED) found_room = static_cast<FoundRoom*>(shared);
}

// Calls `visit(start, high)` where a block of DOSBox's may start in each
// big mapping that ends at `high`, until it returns true: first where the
// engine's `before` was, if it has one. glibc gives a block of a MiB or
// more a mapping of its own, its first 16 bytes the block's header; the
// kernel may join that mapping to the one before it, so the start is also
// tried from the mapping's end, for each size up to `most_mib` MiB and the
// header's page (or two, for a size not whole).
template <typename Visit>
void for_each_block_start(std::uintptr_t most_mib, BlockFound* before, Visit visit) {
  constexpr std::uintptr_t kHeader = 16, kMiB = 1 << 20;
  if (before != nullptr) {
    std::uintptr_t start = __atomic_load_n(&before->start, __ATOMIC_ACQUIRE);
    if (start != 0 && visit(start, __atomic_load_n(&before->high, __ATOMIC_RELAXED))) return;
  }
  auto found = [&](std::uintptr_t start, std::uintptr_t high) {
    if (!visit(start, high)) return false;
    if (before != nullptr) {
      __atomic_store_n(&before->high, high, __ATOMIC_RELAXED);
      __atomic_store_n(&before->start, start, __ATOMIC_RELEASE);
    }
    return true;
  };
  note_big_mappings();
  for (int i = 0; i < big_mapping_count; ++i) {
    auto low = reinterpret_cast<std::uintptr_t>(big_mappings[i].from);
    auto high = reinterpret_cast<std::uintptr_t>(big_mappings[i].to);
    if (high - low < kMiB) continue;
    if (found(low + kHeader, high)) return;
    for (std::uintptr_t mib = 1; mib <= most_mib; ++mib)
      for (std::uintptr_t slack : {4096, 8192})
        if (mib * kMiB + slack < high - low && found(high - mib * kMiB - slack + kHeader, high))
          return;
  }
}

// DOS's memory is one block of DOSBox's (for_each_block_start): `bytes` (a
// message of MERGE.EXE's, which DOSBox copied out of DOS's memory) must be
// at `linear` there, and MERGE.EXE's break flag near it, where it says; so
// the search reads a few pages, not the whole process.
void find_dos_memory_holding(std::uint32_t linear, const void* bytes, size_t size) {
  BlockFound* before = found_room != nullptr ? &found_room->dos : nullptr;
  for_each_block_start(64, before, [&](std::uintptr_t base, std::uintptr_t high) {
    if (high - base < linear + size) return false;
    auto* at = reinterpret_cast<unsigned char*>(base);
    if (at + linear == bytes || std::memcmp(at + linear, bytes, size) != 0) return false;
    // MERGE.EXE's magic is in its own data, by the message: the pages
    // around it are the search, not all DOS's memory (most of which a fork
    // never touched, 1 ms of page faults).
    std::uintptr_t window = 0x10000, end = std::min<std::uintptr_t>(high - base, 0x110000);
    std::uintptr_t first = linear > window ? linear - window : 0;
    std::uintptr_t last = std::min<std::uintptr_t>(end, linear + window);
    auto* mapping_end = reinterpret_cast<unsigned char*>(high);
    for_each_break_magic_in(at + first, at + last, [at, mapping_end](char* after) {
      // Where MERGE.EXE says its magic is.
      std::uint32_t magic;
      std::memcpy(&magic, after + 1, sizeof magic);
      unsigned char* start = reinterpret_cast<unsigned char*>(after) - (sizeof wire::kBreakMagic - 1);
      if (start - at == magic) take_break_flag(after, mapping_end);
    });
    return dos_memory != nullptr;
  });
  if (dos_memory == nullptr) find_dos_memory();
}

std::uint16_t bios_word(unsigned offset) {
  std::uint16_t w;
  std::memcpy(&w, dos_memory + 0x400 + offset, sizeof w);
  return w;
}

// The BIOS keyboard buffer's ring, offsets in its data segment: where the
// BIOS data says, or the PC's own place when that says nothing sound.
void keyboard_ring(std::uint16_t* start, std::uint16_t* end) {
  *start = bios_word(0x80);
  *end = bios_word(0x82);
  if (*start == 0 || *end <= *start) *start = 0x1e, *end = 0x3e;
}

// The key into the BIOS's buffer; false when that is full.
bool put_key(std::uint16_t key) {
  std::uint16_t head = bios_word(0x1a), tail = bios_word(0x1c), start, end;
  keyboard_ring(&start, &end);
  std::uint16_t next = static_cast<std::uint16_t>(tail + 2 >= end ? start : tail + 2);
  if (next == head || tail < start || tail >= end) return false;
  std::memcpy(dos_memory + 0x400 + tail, &key, sizeof key);
  std::memcpy(dos_memory + 0x400 + 0x1c, &next, sizeof next);
  return true;
}

// The key last put into the BIOS's buffer and not read yet; 0 for none.
std::uint16_t last_buffered_key() {
  std::uint16_t head = bios_word(0x1a), tail = bios_word(0x1c), start, end;
  keyboard_ring(&start, &end);
  if (head == tail || tail < start || tail >= end) return 0;
  return bios_word(tail == start ? end - 2 : tail - 2);
}

unsigned char typed[64];  // read from the terminal, not yet decoded
size_t typed_size = 0;
std::uint16_t queued[64];  // decoded, for a buffer with no room yet
size_t queued_size = 0;

// The end key: the run ends, and zarvel-vdm says why.
[[noreturn]] void end_by_key() {
  std::fflush(nullptr);
  send_tag(run_channel, wire::kEndKeyTag);
  ::_exit(0);
}

void feed_keyboard() {
  // Found at MERGE.EXE's first message, before the program runs.
  if (dos_memory == nullptr) return;
  bool more = false;
  struct pollfd p = {run_keyboard, POLLIN, 0};
  if (typed_size < sizeof typed && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0) {
    ssize_t n = ::read(run_keyboard, typed + typed_size, sizeof typed - typed_size);
    if (n > 0) {
      typed_size += static_cast<size_t>(n);
      more = true;
    }
  }
  size_t decoded = 0;
  // An ESC with nothing after it, and nothing new since: the Esc key.
  size_t used = keys::decode(typed, typed_size, !more, queued + queued_size,
                             sizeof queued / sizeof queued[0] - queued_size, &decoded);
  std::memmove(typed, typed + used, typed_size - used);
  typed_size -= used;
  queued_size += decoded;
  size_t put = 0;
  while (put < queued_size) {
    if (queued[put] == keys::kEndRun) end_by_key();
    // DOS's line input takes no key without a character: DOSBox would put
    // its scan code into the line as a letter (Up as 'H'). Left is a
    // Backspace there, as on DOS; the others are left out.
    if (*line_flag != 0 && (queued[put] & 0xff) == 0) {
      if (queued[put] != 0x4b00) {
        ++put;
        continue;
      }
      queued[put] = 0x0e08;
    }
    if (!put_key(queued[put])) break;
    // A Ctrl-C in a line: DOS breaks there; DOSBox reads on to an Enter,
    // and MERGE.EXE then does what DOS does.
    if (queued[put] == keys::kCtrlC && *line_flag != 0) put_key(0x1c0d);
    ++put;
  }
  std::memmove(queued, queued + put, (queued_size - put) * sizeof queued[0]);
  queued_size -= put;
  // A Ctrl-C put just before DOS began to read a line waits in the buffer
  // for that line: it gets its Enter too.
  if (*line_flag != 0 && last_buffered_key() == keys::kCtrlC) put_key(0x1c0d);
}

// ---- The screen ----------------------------------------------------------

// DOSBox keeps video memory in a block of its own, allocated as DOS's
// memory is (find_dos_memory_holding): the bytes MERGE.EXE wrote `offset`
// bytes into it are looked for where such a block starts first, for each
// size of video memory in MiB (they name their own place, so a copy there
// is the one); else the one other copy in any mapping up to 16 MiB (the
// big ones are DOSBox's tables, pages a fork never touched).
unsigned char* find_video_copy(const unsigned char* bytes, size_t size, size_t offset) {
  auto own = [&](const unsigned char* at) {
    return at == bytes || (at >= dos_memory && at < dos_memory_end);
  };
  unsigned char* found = nullptr;
  BlockFound* before = found_room != nullptr ? &found_room->video : nullptr;
  for_each_block_start(16, before, [&](std::uintptr_t base, std::uintptr_t high) {
    if (high - base < offset + size) return false;
    auto* p = reinterpret_cast<unsigned char*>(base + offset);
    if (own(p) || std::memcmp(p, bytes, size) != 0) return false;
    found = p;
    return true;
  });
  if (found != nullptr) return found;
  int copies = 0;
  for_each_private_mapping([&](unsigned char* from, unsigned char* to) {
    if (static_cast<size_t>(to - from) > (16u << 20)) return;
    for (unsigned char* at = from; to - at >= static_cast<long>(size);) {
      auto* p = static_cast<unsigned char*>(::memmem(at, static_cast<size_t>(to - at), bytes, size));
      if (p == nullptr) break;
      if (!own(p)) {
        found = p;
        ++copies;
      }
      at = p + 1;
    }
  });
  return copies == 1 ? found : nullptr;
}

// A line of the screen's to Y:\SCR, through the object's own fwrite, which
// keeps it in order with the other FIFOs.
bool write_screen_line(unsigned sfn, const char* data, size_t size) {
  std::FILE* file = handles::bound_stream(sfn);
  if (file == nullptr) return false;
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

screen::Host screen_host() {
  screen::Host host;
  host.dos = dos_memory;
  host.view = line_flag != nullptr ? reinterpret_cast<unsigned char*>(const_cast<char*>(line_flag)) + 1
                                   : nullptr;
  host.find = find_video_copy;
  host.write = write_screen_line;
  return host;
}

std::uint64_t monotonic_ms() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

// ---- MERGE.EXE's messages ------------------------------------------------

// A message of MERGE.EXE's on Y:\ZARVEL.IO (message.h): what it names is
// in DOS's memory, found from the first one.
void serve_message(const void* data, size_t size, size_t count) {
  if (size == 0 || count > SIZE_MAX / size || size * count != message::kSize) return;
  auto* bytes = static_cast<const unsigned char*>(data);
  if (dos_memory == nullptr) {
    std::uint32_t self = message::parse(bytes).self;
    if (self < (1u << 20)) find_dos_memory_holding(self, data, message::kSize);
  }
  if (dos_memory == nullptr) return;
  if (screen::is_screen_message(bytes)) {
    screen::serve(bytes, screen_host());
    return;
  }
  handles::serve(data, size * count, {dos_memory}, reads_console);
}

// ---- The screen's view ---------------------------------------------------

// Y:\SCV, when the session's screen is a terminal: each new copy of the
// screen MERGE.EXE makes goes to zarvel-vdm, which draws it; -1: none.
int run_view = -1;
std::string view_last;     // the last frame sent
std::string view_pending;  // one being sent, and how much of it went
size_t view_sent = 0;
std::uint16_t view_seen = 0;

// Taken before the program runs, and removed from its drive: the program
// can neither see nor write it.
void open_view() {
  run_view = ::open(wire::kViewFile, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (run_view >= 0) ::unlink(wire::kViewFile);
}

// What of the frame fits into the FIFO now; true when all of it went.
bool send_pending_view() {
  while (view_sent < view_pending.size()) {
    ssize_t n = ::write(run_view, view_pending.data() + view_sent, view_pending.size() - view_sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // zarvel-vdm draws slower: the next poll goes on
    view_sent += static_cast<size_t>(n);
  }
  return true;
}

// The frame, when it differs from the last one sent.
void send_frame(std::string frame) {
  if (frame == view_last) return;
  view_last = frame;
  view_pending = std::move(frame);
  view_sent = 0;
  send_pending_view();
}

// The object's own copy of video memory, made as DOSBox looks for events,
// so the terminal shows the screen as it is; else MERGE.EXE's copy, made
// at each timer tick and key call. A change goes at once, but at most
// every kViewMs after the one before (a program that redraws all the time
// is shown a hundred times a second, no more); `last`, the screen as the
// program left it, goes whatever went before.
constexpr std::uint64_t kViewMs = 10;
std::uint64_t view_sent_ms = 0;

void send_view(bool last = false) {
  if (dos_memory == nullptr || !send_pending_view()) return;
  std::string frame;
  std::uint64_t now = monotonic_ms();
  if (!last && now - view_sent_ms < kViewMs) return;
  if (screen::view_frame(screen_host(), &frame)) {
    if (frame != view_last) view_sent_ms = now;
    send_frame(std::move(frame));
    return;
  }
  const volatile unsigned char* view =
      reinterpret_cast<const volatile unsigned char*>(line_flag) + 1;
  if (view[wire::kViewBusy] != 0) return;
  std::uint16_t count =
      static_cast<std::uint16_t>(view[wire::kViewCount] | view[wire::kViewCount + 1] << 8);
  if (count == view_seen) return;
  view_seen = count;
  size_t cells = static_cast<size_t>(view[wire::kViewColumns]) * view[wire::kViewRows] * 2;
  if (cells > wire::kViewCellsSize) cells = wire::kViewCellsSize;
  frame.assign(1, wire::kViewTag);
  for (size_t i = wire::kViewDrawn; i < wire::kViewCells + cells; ++i)
    frame += static_cast<char>(view[i]);
  send_frame(std::move(frame));
}

// The screen as the program left it goes whole, before the run's end is
// told: a terminal without an alternate screen keeps it.
void send_last_view() {
  if (run_view < 0) return;
  int flags = ::fcntl(run_view, F_GETFL);
  if (flags >= 0) ::fcntl(run_view, F_SETFL, flags & ~O_NONBLOCK);
  send_view(true);
}

// KEYWAIT.EXE marks a key wait by making Y:\KEYWAIT: with a keyboard (the
// terminal's, or DOSBox's window), that is refused, and the wait goes on
// until a key comes.
bool waits_for_keyboard(const char* path) {
  return in_run && has_keyboard && path != nullptr &&
         strcasecmp(path, wire::kKeyWaitFile) == 0;
}

// A console read of the run's output file (MORE's key from handle 2):
// the next byte typed, waited for.
size_t read_typed(void* data, size_t want) {
  if (want == 0) return 0;
  flush_fifo();
  if (typed_size == 0) {
    struct pollfd p = {run_keyboard, POLLIN, 0};
    ::poll(&p, 1, -1);
    ssize_t n = ::read(run_keyboard, typed, sizeof typed);
    if (n <= 0) end_as_key_wait();
    typed_size = static_cast<size_t>(n);
  }
  if (typed[0] == keys::kEndKey) end_by_key();
  *static_cast<unsigned char*>(data) = typed[0];
  std::memmove(typed, typed + 1, --typed_size);
  return 1;
}

// Only the engine's own user may have runs of it.
bool peer_is_own_user(int fd) {
  struct ucred cred;
  socklen_t size = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::geteuid();
}

bool engine_dir_gone(int notify, bool* idle_asked) {
  alignas(struct inotify_event) char buf[4096];
  ssize_t n = ::read(notify, buf, sizeof buf);
  for (ssize_t at = 0; at < n;) {
    const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(buf + at);
    if ((e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) return true;
    if (e->len > 0 && std::strcmp(e->name, "ctl") == 0) return true;
    if (e->len > 0 && std::strcmp(e->name, wire::kIdleFile) == 0) *idle_asked = true;
    at += static_cast<ssize_t>(sizeof *e + e->len);
  }
  return false;
}

// A warm engine's DOSBox keeps standbys: forks of itself, made before
// any run asks, each waiting for one on the engine's socket, so that a run
// does not wait for a fork. The engine never accepts a run itself.
constexpr int kStandbys = 2;
// Forkers of standbys: the engine and copies of it made as it starts
// serving, which never run a program either. One process forks one
// standby at a time (1.5 ms each), so a burst of runs waited on forks one
// after the other; these fork side by side. A copy ends with the engine.
constexpr int kForkers = 4;

struct Standby {
  pid_t pid = -1;
  int taken = -1;  // readable: a byte once it has taken a run, or its end
  // Standbys reap themselves (SIGCHLD ignored): a pid may be another
  // process's once its standby is gone, its pidfd never.
  int pidfd = -1;
  bool prefaulted = false;  // forked once a run had learned its pages
};

void end_standby(Standby* standby) {
  if (standby->taken >= 0) ::close(standby->taken);
  if (standby->pidfd >= 0) ::close(standby->pidfd);
  *standby = Standby();
}

volatile sig_atomic_t standby_accepted = 0;

// SIGTERM alone: a standby blocks it from its fork until it has its own
// handler (make_standby).
sigset_t sigterm_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  return set;
}

// The engine is ending: a standby that has not taken a run ends with it.
void on_standby_signal(int) {
  if (!standby_accepted) ::_exit(0);
}

// In a standby: waits for a run on `listener` and returns its socket and
// request, having told the engine on `taken`.
int wait_as_standby(int listener, int taken, pid_t engine, char* buf, ssize_t* size) {
  struct sigaction sa = {};
  sa.sa_handler = on_standby_signal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  sigset_t term = sigterm_set();
  ::sigprocmask(SIG_UNBLOCK, &term, nullptr);  // blocked since the fork (make_standby)
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != engine) ::_exit(0);
  prefault::fault_in_learned();
  for (;;) {
    int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      ::_exit(1);
    }
    // From here on the run is this process's, whatever becomes of the
    // engine; a signal that came before this line ended it, and its run
    // is tried again elsewhere.
    standby_accepted = 1;
    ::prctl(PR_SET_PDEATHSIG, 0);
    ::setpgid(0, 0);  // out of the engine's group, which ends with it
    *size = peer_is_own_user(conn) ? receive_request(conn, buf, 2000) : -1;
    if (*size > 0) {
      char byte = 'T';
      if (::write(taken, &byte, 1) != 1) {
      }
      ::close(taken);
      ::close(listener);
      // SIGTERM stays caught and passed over: the engine, ending, sends
      // it to each standby it has not yet heard has taken a run. A run
      // ends by its client, or by SIGKILL.
      return conn;
    }
    ::close(conn);
    standby_accepted = 0;
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != engine) ::_exit(0);
  }
}

// Makes a standby; in it, returns its run's socket (>= 0); in the engine,
// -1.
int make_standby(Standby* standby, Standby* all, int listener, int notify, char* buf,
                 ssize_t* size) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  pid_t engine = ::getpid();
  // What DOSBox has buffered for its log is the template's: each fork
  // would write it out again.
  std::fflush(nullptr);
  // A SIGTERM before the standby has its own handler would reach SDL's,
  // which asks DOSBox to quit: in the middle of the run it takes later.
  sigset_t term = sigterm_set(), before;
  ::sigprocmask(SIG_BLOCK, &term, &before);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (notify >= 0) ::close(notify);
    for (int i = 0; i < kStandbys; ++i) {
      if (all[i].taken >= 0) ::close(all[i].taken);
      if (all[i].pidfd >= 0) ::close(all[i].pidfd);
    }
    struct sigaction sa = {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGCHLD, &sa, nullptr);
    return wait_as_standby(listener, pipe_fds[1], engine, buf, size);
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::close(pipe_fds[1]);
  if (child < 0) {
    ::close(pipe_fds[0]);
    return -1;
  }
  *standby = {child, pipe_fds[0], static_cast<int>(::syscall(SYS_pidfd_open, child, 0)),
              prefault::learned()};
  return -1;
}

double monotonic_s() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// How long the engine may wait before it has been idle for `idle_s`
// since `last_use`: at most an hour at a time, so that any idle time fits
// poll's milliseconds; 0 once it is over.
int idle_wait_ms(double idle_s, double last_use) {
  double left = last_use + idle_s - monotonic_s();
  if (left <= 0) return 0;
  return left > 3600 ? 3600 * 1000 : static_cast<int>(left * 1000) + 1;
}

// The idle time the last run asked for (wire::kIdleFile), else `idle_s`.
double asked_idle_s(double idle_s) {
  char text[32] = {};
  int fd = ::open(wire::kIdleFile, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return idle_s;
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  char* end = nullptr;
  double asked = n > 0 ? std::strtod(text, &end) : -1;
  return asked >= 0 && end != text ? asked : idle_s;
}

// When a run last took a standby of any forker (the file `used`), on the
// monotonic clock; `last_use` when that is later or cannot be read.
double last_use_of_engine(double last_use) {
  struct stat st;
  struct timespec now;
  if (::stat("used", &st) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0) return last_use;
  double ago = static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) +
               static_cast<double>(now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
  return std::max(last_use, monotonic_s() - ago);
}

// Gives `advice` for each of the process's private anonymous mappings of
// at least `least` bytes, the heap among them when `heap`.
void advise_own_memory(unsigned long least, bool heap, int advice) {
  maps::for_each([&](const maps::Mapping& m) {
    bool anonymous = m.path[0] == '\0' || (heap && std::strcmp(m.path, "[heap]") == 0);
    if (anonymous && std::strcmp(m.perms, "rw-p") == 0 && m.end - m.start >= least)
      ::madvise(reinterpret_cast<void*>(m.start), m.end - m.start, advice);
  });
}

// Each fork copies a page table entry for every small page the engine has
// of its own, and each run's end drops them again: some 2700 after the
// engine's boot, where the huge pages asked for (advise_huge_pages, and
// glibc's for DOSBox's allocations) were not had or were split since.
// The kernel makes them huge now where it can (all but the unaligned ends
// of each mapping), before the first fork: about half as many, and a
// warm run's CPU in all (its fork and its end) 12.1 ms from 13.2. Without
// MADV_COLLAPSE (Linux 6.1) nothing changes.
void collapse_into_huge_pages() { advise_own_memory(2ul << 20, true, MADV_COLLAPSE); }

// In the engine: makes its other forkers; true in one of them.
bool make_forkers() {
  pid_t engine = ::getpid();
  std::fflush(nullptr);  // what DOSBox has buffered for its log is the engine's
  for (int i = 1; i < kForkers; ++i) {
    pid_t child = ::fork();
    if (child != 0) continue;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != engine) ::_exit(0);
    return true;
  }
  return false;
}

// The engine: keeps its standbys until it has been idle too long or its
// directory or socket is gone (its keeper is its parent: when that goes,
// the kernel ends it). Returns in a standby that has taken a run.
int serve_requests(int listener, char* buf, ssize_t* size) {
  struct sigaction sa = {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGCHLD, &sa, nullptr);  // standbys and runs reap themselves
  // Each forker watches the directory itself: one inotify descriptor
  // shared would give each event to one of them.
  collapse_into_huge_pages();
  note_big_mappings();  // before the forks, which then have them
  make_found_room();
  int learned = prefault::make_room();
  bool forker = make_forkers();
  const char* idle = ::getenv(wire::kIdleVar);
  double idle_s = idle != nullptr ? std::atof(idle) : 300;
  double last_use = monotonic_s();
  int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (notify >= 0)
    ::inotify_add_watch(notify, ".",
                        IN_DELETE_SELF | IN_MOVE_SELF | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
  // Gone while it booted: no run could find it.
  if (::access("ctl", F_OK) != 0) ::_exit(0);
  Standby standbys[kStandbys];
  for (bool announced = forker;; announced = true) {
    for (Standby& standby : standbys) {
      if (standby.pid >= 0) continue;
      int conn = make_standby(&standby, standbys, listener, notify, buf, size);
      if (conn >= 0) return conn;
    }
    // Runs take it from now on; until then they go cold, not to wait.
    if (!announced) ::close(::open("ready", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    struct pollfd fds[kStandbys + 2];
    fds[0] = {notify, POLLIN, 0};
    for (int i = 0; i < kStandbys; ++i) fds[i + 1] = {standbys[i].taken, POLLIN, 0};
    fds[kStandbys + 1] = {learned, POLLIN, 0};
    // The engine alone ends idle: its forkers end with it.
    int ready = ::poll(fds, kStandbys + 2, forker ? -1 : idle_wait_ms(idle_s, last_use));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) last_use = last_use_of_engine(last_use);
    if (ready < 0 || (ready == 0 && idle_wait_ms(idle_s, last_use) == 0)) break;  // idle too long
    bool idle_asked = false;
    if (notify >= 0 && (fds[0].revents & POLLIN) != 0 && engine_dir_gone(notify, &idle_asked))
      break;
    // A run asks for another idle time as it starts, whichever forker's
    // standby takes it: the time counts from then.
    if (idle_asked) {
      idle_s = asked_idle_s(idle_s);
      last_use = monotonic_s();
    }
    // A run has learned the pages a run touches: the standbys that wait
    // without them are made again, with them (one that takes a run as it
    // is told to end keeps it, or its run is tried again elsewhere).
    if ((fds[kStandbys + 1].revents & POLLIN) != 0) {
      learned = -1;
      for (const Standby& standby : standbys)
        if (standby.pidfd >= 0 && !standby.prefaulted)
          ::syscall(SYS_pidfd_send_signal, standby.pidfd, SIGTERM, nullptr, 0);
    }
    for (int i = 0; i < kStandbys; ++i) {
      if (fds[i + 1].revents == 0) continue;
      char byte;
      if (::read(standbys[i].taken, &byte, 1) == 1) {
        ::utimensat(AT_FDCWD, "used", nullptr, 0);
        last_use = monotonic_s();
        idle_s = asked_idle_s(idle_s);
      }
      end_standby(&standbys[i]);
    }
  }
  // No new run may find it now; those under way go on.
  if (!forker) ::unlink("ctl");
  for (const Standby& standby : standbys)
    if (standby.pidfd >= 0) ::syscall(SYS_pidfd_send_signal, standby.pidfd, SIGTERM, nullptr, 0);
  ::_exit(0);
}

// This process becomes the run that `buf` asks for; the agent's request,
// to be read from Y:\ZARVEL.REQ.
std::FILE* become_run(int channel, const char* buf, ssize_t size) {
  const char* dir = buf + 1;
  const char* agent = dir + std::strlen(dir) + 1;
  size_t agent_size = static_cast<size_t>(buf + size - agent);
  if (::chdir(dir) != 0) {
    send_tag(channel, wire::kFailedTag);
    ::_exit(1);
  }
  in_run = true;
  open_view();
  if (temp_bound > 0) count_temp_exactly();
  // An interrupt of the session is zarvel-vdm's to pass on, as DOS's
  // Ctrl-Break over the channel: a cold run is in its process group, and
  // the group's SIGTERM must not end the program before its grace.
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &ignore, nullptr);
  end_with_channel(channel);
  note_run_files();
  if (run_input >= 0) input_base = ::lseek(run_input, 0, SEEK_CUR);
  std::int32_t pid = ::getpid();
  if (!send_tag(channel, wire::kStartedTag, &pid, sizeof pid)) ::_exit(1);
  int fd = ::memfd_create("zarvel-request", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, agent, agent_size) != static_cast<ssize_t>(agent_size) ||
      ::lseek(fd, 0, SEEK_SET) != 0)
    ::_exit(1);
  return ::fdopen(fd, "rb");
}

// The agent asks for its request: the start of a run, or its end.
std::FILE* request_opened() {
  if (in_run) {
    // The agent's work is done, and what was written closed.
    end_run();
  }
  static char buf[wire::kMaxRequest];
  ssize_t size = -1;
  int channel = -1;
  std::uint32_t waiting_since = sdl_ticks();
  if (mode == Mode::kCold) {
    channel = wire::kSocketFd;
    size = receive_request(channel, buf, -1);
    start_at_known_speed();
  } else {
    keep_engine_speed();
    channel = serve_requests(wire::kSocketFd, buf, &size);
  }
  if (size <= 0) ::_exit(1);
  waited_ms += sdl_ticks() - waiting_since;
  return become_run(channel, buf, size);
}

// An engine's agent asks how long to compute before the engine waits.
std::FILE* warm_up_opened() {
  const char* ticks = ::getenv(wire::kWarmUpVar);
  unsigned char count = static_cast<unsigned char>(ticks != nullptr ? std::atoi(ticks) : 18);
  int fd = ::memfd_create("zarvel-warm-up", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, &count, 1) != 1 || ::lseek(fd, 0, SEEK_SET) != 0) {
    if (fd >= 0) ::close(fd);
    errno = ENOENT;
    return nullptr;
  }
  return ::fdopen(fd, "rb");
}

bool is_warm_up(const char* path) {
  return mode == Mode::kEngine && !in_run && path != nullptr &&
         std::strcmp(path, wire::kWarmUpPath) == 0;
}

bool is_request(const char* path) {
  return mode != Mode::kPlain && path != nullptr && std::strcmp(path, wire::kRequestPath) == 0;
}

// An engine's big zero-filled memory (DOSBox's static tables, some 46 MB
// of them) in huge pages where the kernel can: each run is a fork of the
// engine, and a fork copies a page table entry for every small page, so
// that a burst of runs waited on forks of 3.5 ms, one after the other.
// Asked for before the tables are first touched.
void advise_huge_pages() { advise_own_memory(8ul << 20, false, MADV_HUGEPAGE); }

// What this DOSBox is, once; an engine ends with its keeper, which removes
// its directory after it.
__attribute__((constructor)) void read_mode() {
  if (::getenv(wire::kChannelVar) != nullptr) mode = Mode::kCold;
  if (::getenv(wire::kListenVar) != nullptr) mode = Mode::kEngine;
  if (mode == Mode::kEngine) advise_huge_pages();
  const char* temp_mb = ::getenv(wire::kTempSizeVar);
  if (temp_mb != nullptr) temp_bound = std::strtoull(temp_mb, nullptr, 10) << 20;
  const char* keeper = ::getenv(wire::kKeeperVar);
  if (keeper == nullptr) return;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != static_cast<pid_t>(std::atol(keeper))) ::_exit(1);
}

std::FILE* refused() {
  errno = EACCES;
  return nullptr;
}

// What DOSBox opens with fopen or fopen64 (`real`): the run's own
// requests and files are served here; every other name as the run has it.
std::FILE* stream_opened(OpenFile real, const char* path, const char* mode) {
  if (is_request(path)) return request_opened();
  // Another handle of a file may read what one wrote.
  handles::flush_written();
  if (in_run && handles::is_control_path(path)) {
    std::FILE* control = real != nullptr ? real("/dev/null", "r+") : nullptr;
    handles::take_control(control);
    return control;
  }
  if (is_warm_up(path)) return warm_up_opened();
  if (probes_refused_removal(path, mode)) return refused();
  if (writes(mode) && guarded(path, true)) return refused();
  if (waits_for_keyboard(path)) return refused();
  if (is_code_path(path, mode)) return code_opened(mode);
  if (is_input_path(path)) return input_opened();
  Name name;
  path = creates(mode) ? created(path, &name) : existing(path, &name);
  if (in_run && names_device(path)) path = "/dev/null";
  std::FILE* file = noted_if_fifo(real != nullptr ? real(path, mode) : nullptr);
  return counted_if_temp(noted_if_console(file, path), path, mode);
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

// DOSBox's clock, less the time it spent waiting for its run.
ZARVEL_EXPORT std::uint32_t SDL_GetTicks() {
  note_speed();
  return sdl_ticks() - waited_ms;
}

// DOSBox looks for events: the terminal's keys go in first.
ZARVEL_EXPORT int SDL_PollEvent(void* event) {
  using Poll = int (*)(void*);
  static Poll real = next_symbol<Poll>("SDL_PollEvent");
  flush_fifo();
  if (in_run && run_keyboard >= 0) feed_keyboard();
  if (in_run && run_view >= 0) send_view();
  if (in_run && dos_memory != nullptr) screen::poll(screen_host(), monotonic_ms());
  return real != nullptr ? real(event) : 0;
}

ZARVEL_EXPORT std::FILE* fopen(const char* path, const char* mode) {
  static OpenFile real = next_symbol<OpenFile>("fopen");
  return stream_opened(real, path, mode);
}

ZARVEL_EXPORT std::FILE* fopen64(const char* path, const char* mode) {
  static OpenFile real = next_symbol<OpenFile>("fopen64");
  return stream_opened(real, path, mode);
}

ZARVEL_EXPORT size_t fread(void* data, size_t size, size_t count, std::FILE* file) {
  using Read = size_t (*)(void*, size_t, size_t, std::FILE*);
  static Read real = next_symbol<Read>("fread");
  handles::moves(file, true);
  if (reads_console(file)) {
    if (run_keyboard < 0) end_as_key_wait();
    return size == 0 || count > SIZE_MAX / size ? 0 : read_typed(data, size * count) / size;
  }
  if (!is_input_stream(file)) return real != nullptr ? real(data, size, count, file) : 0;
  if (size == 0 || count > SIZE_MAX / size) return read_input(file, data, 0);
  return read_input(file, data, size * count) / size;
}

// The input's position is its descriptor's: the reads are read(2)'s, so
// stdio's idea of where the stream is (which it may keep without asking
// the kernel) is never asked. A program that seeks back over what it read
// (FIND, for the rest of a line) reads on from there.
ZARVEL_EXPORT long ftell(std::FILE* file) {
  using Tell = long (*)(std::FILE*);
  static Tell real = next_symbol<Tell>("ftell");
  if (!is_input_stream(file)) return real != nullptr ? real(file) : -1;
  if (input_base < 0) return static_cast<long>(input_taken);
  off_t at = ::lseek(fileno(file), 0, SEEK_CUR);
  return at < input_base ? 0 : static_cast<long>(at - input_base);
}

ZARVEL_EXPORT int fseek(std::FILE* file, long offset, int whence) {
  using Seek = int (*)(std::FILE*, long, int);
  static Seek real = next_symbol<Seek>("fseek");
  if (real == nullptr) return -1;
  if (handles::seeks(file, offset, whence)) return 0;
  if (!is_input_stream(file)) return real(file, offset, whence);
  if (input_base < 0) {
    // Anywhere in what was read and is kept; not ahead of it.
    off_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? input_taken + offset : -1;
    if (to < 0 || to > pipe_read || to < pipe_read - kPipeHistory) {
      errno = ESPIPE;
      return -1;
    }
    input_taken = to;
    return 0;
  }
  if (whence == SEEK_SET) offset += static_cast<long>(input_base);
  off_t at = ::lseek(fileno(file), offset, whence);
  if (at < 0) return -1;
  // Never before where the input began.
  if (at < input_base && ::lseek(fileno(file), input_base, SEEK_SET) < 0) return -1;
  return 0;
}

ZARVEL_EXPORT int fclose(std::FILE* file) {
  using Close = int (*)(std::FILE*);
  static Close real = next_symbol<Close>("fclose");
  for (std::FILE*& slot : input_streams)
    if (slot == file) slot = nullptr;
  for (std::FILE*& slot : console_streams)
    if (slot == file) slot = nullptr;
  handles::forget(file);
  forget_fifo(file);
  TempStream* temp = temp_stream(file);
  if (temp != nullptr) *temp = TempStream();
  int result = real != nullptr ? real(file) : EOF;
  // What it held back did not fit the storage itself.
  if (result != 0 && temp != nullptr && errno == ENOSPC) tell_temp_full('S');
  return result;
}

ZARVEL_EXPORT size_t fwrite(const void* data, size_t size, size_t count, std::FILE* file) {
  using Write = size_t (*)(const void*, size_t, size_t, std::FILE*);
  static Write real = next_symbol<Write>("fwrite");
  if (real == nullptr) return 0;
  if (handles::is_control(file)) {
    serve_message(data, size, count);
    return 0;  // nothing written: DOSBox charges the message no cycles
  }
  handles::moves(file, false);
  if (is_fifo_stream(file)) {
    if (file != fifo_pending) flush_fifo();
    fifo_pending = file;
  }
  TempStream* temp = temp_stream(file);
  if (temp == nullptr || size == 0 || count > SIZE_MAX / size) return real(data, size, count, file);
  size_t want = size * count;
  size_t fits = temp_room(temp, ::ftello(file), want);
  size_t wrote = fits > 0 ? real(data, 1, fits, file) : 0;
  if (wrote < fits && errno == ENOSPC) tell_temp_full('S');
  if (fits < want) errno = ENOSPC;
  return wrote / size;
}

// DOSBox sets a file's length (a DOS write of 0 bytes) by its descriptor.
bool truncate_fits(int fd, off64_t length) {
  handles::settle_descriptor(fd);
  TempStream* temp = temp_stream_of_fd(fd);
  if (temp == nullptr || temp_takes_length(temp, length)) return true;
  errno = ENOSPC;
  return false;
}

ZARVEL_EXPORT int ftruncate(int fd, off_t length) {
  using Truncate = int (*)(int, off_t);
  static Truncate real = next_symbol<Truncate>("ftruncate");
  return truncate_fits(fd, length) && real != nullptr ? real(fd, length) : -1;
}

ZARVEL_EXPORT int ftruncate64(int fd, off64_t length) {
  using Truncate = int (*)(int, off64_t);
  static Truncate real = next_symbol<Truncate>("ftruncate64");
  return truncate_fits(fd, length) && real != nullptr ? real(fd, length) : -1;
}

using Open = int (*)(const char*, int, ...);

int open_as(const char* symbol, const char* path, int flags, va_list args) {
  Open real = next_symbol<Open>(symbol);
  mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
  if ((flags & (O_WRONLY | O_RDWR | O_TRUNC)) != 0 && guarded(path, true)) {
    errno = EACCES;
    return -1;
  }
  Name name;
  path = (flags & O_CREAT) != 0 ? created(path, &name) : existing(path, &name);
  if (in_run && names_device(path)) path = "/dev/null";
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
  refused_removal = run_file_of(path);
  if (refused_removal != nullptr) {
    errno = EACCES;
    return -1;
  }
  Name name;
  const char* host = existing(path, &name);
  int result = real != nullptr ? real(host) : -1;
  if (result == 0 && in_run) note_gone(host);
  return result;
}

ZARVEL_EXPORT int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static Rename real = next_symbol<Rename>("rename");
  if (guarded(from, false) || guarded(to, false)) {
    errno = EACCES;
    return -1;
  }
  Name old_name, new_name;
  const char* host = existing(from, &old_name);
  int result = real != nullptr ? real(host, created(to, &new_name)) : -1;
  if (result == 0 && in_run) note_gone(host);
  return result;
}

}  // extern "C"
