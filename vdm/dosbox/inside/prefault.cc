#include "vdm/dosbox/inside/prefault.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "vdm/dosbox/inside/maps.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22
#endif
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace prefault {

namespace {

constexpr std::uint64_t kPageSize = 4096;
constexpr std::uint64_t kPresent = 1ull << 63;
constexpr std::uint64_t kFileOrShared = 1ull << 61;
constexpr std::uint64_t kExclusive = 1ull << 56;
// Runs that wrote too much to learn from before the engine stops trying:
// each costs its exit a walk of the page map.
constexpr std::uint32_t kMostTries = 8;

Room* room = nullptr;
std::uint32_t* tries = nullptr;
int latch = -1;  // an eventfd written once, when a run has learned

// A mapping worth learning: readable and private, and not the kernel's.
bool learnable(const char* perms, const char* path) {
  if (perms[0] != 'r' || perms[3] != 'p') return false;
  return std::strncmp(path, "[v", 2) != 0;  // [vdso], [vvar], [vsyscall]
}

// Learns the pages of [start, end) through the page map `map`.
bool learn_mapping(int map, std::uint64_t start, std::uint64_t end, bool writable,
                   std::uint64_t* written) {
  static std::uint64_t entries[4096];
  for (std::uint64_t at = start; at < end;) {
    std::uint64_t pages = (end - at) / kPageSize;
    if (pages > sizeof entries / sizeof entries[0]) pages = sizeof entries / sizeof entries[0];
    ssize_t got = ::pread(map, entries, pages * sizeof entries[0],
                          static_cast<off_t>(at / kPageSize * sizeof entries[0]));
    if (got <= 0) return true;  // gone, or not ours to read: nothing learned
    size_t read = static_cast<size_t>(got) / sizeof entries[0];
    for (size_t i = 0; i < read; ++i)
      if (!learn_page(room, at + i * kPageSize, {entries[i], writable}, written)) return false;
    at += read * kPageSize;
  }
  return true;
}

// Learns every mapping's pages; false when they do not fit.
bool learn_all() {
  int map =
      static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
  if (map < 0) return false;
  std::uint64_t written = 0;
  bool fits = true;
  bool read = maps::for_each([&](const maps::Mapping& m) {
    if (fits && learnable(m.perms, m.path))
      fits = learn_mapping(map, m.start, m.end, m.perms[1] == 'w', &written);
  });
  ::close(map);
  return read && fits;
}

}  // namespace

bool learn_page(Room* room, std::uint64_t address, Page page, std::uint64_t* written) {
  if ((page.entry & kPresent) == 0) return true;
  // A writable page still the engine's (shared with it, or its file's)
  // was not written; of a read-only mapping, any page mapped was used.
  bool write = page.writable;
  if (write && ((page.entry & kExclusive) == 0 || (page.entry & kFileOrShared) != 0)) return true;
  if (write && (*written += kPageSize) > kMostWrittenBytes) return false;
  if (room->count > 0) {
    Range& last = room->ranges[room->count - 1];
    if (last.write == static_cast<std::uint32_t>(write) &&
        last.start + last.pages * kPageSize == address) {
      ++last.pages;
      return true;
    }
  }
  if (room->count == Room::kRanges) return false;
  room->ranges[room->count++] = {address, 1, static_cast<std::uint32_t>(write)};
  return true;
}

int make_room() {
  void* shared = ::mmap(nullptr, sizeof(Room) + sizeof(std::uint32_t), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return -1;
  room = static_cast<Room*>(shared);
  tries = reinterpret_cast<std::uint32_t*>(room + 1);
  latch = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return latch;
}

bool learned() {
  return room != nullptr && __atomic_load_n(&room->state, __ATOMIC_ACQUIRE) == Room::kLearned;
}

void fault_in_learned() {
  if (!learned()) return;
  // A range the run had but this process has not (memory it mapped
  // during the run) is refused, and left to fault as before.
  for (std::uint32_t i = 0; i < room->count; ++i) {
    const Range& r = room->ranges[i];
    ::madvise(reinterpret_cast<void*>(r.start), r.pages * kPageSize,
              r.write != 0 ? MADV_POPULATE_WRITE : MADV_POPULATE_READ);
  }
}

void learn_from_this_run() {
  if (room == nullptr || __atomic_load_n(tries, __ATOMIC_RELAXED) >= kMostTries) return;
  std::uint32_t none = Room::kNone;
  if (!__atomic_compare_exchange_n(&room->state, &none, Room::kLearning, false, __ATOMIC_ACQUIRE,
                                   __ATOMIC_RELAXED))
    return;
  room->count = 0;
  if (learn_all()) {
    __atomic_store_n(&room->state, Room::kLearned, __ATOMIC_RELEASE);
    std::uint64_t one = 1;
    if (latch >= 0 && ::write(latch, &one, sizeof one) != sizeof one) {
    }
    return;
  }
  __atomic_add_fetch(tries, 1, __ATOMIC_RELAXED);
  room->count = 0;
  __atomic_store_n(&room->state, Room::kNone, __ATOMIC_RELEASE);
}

}  // namespace prefault
