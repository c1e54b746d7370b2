// The pages a standby faults in ahead (inside/prefault.cc): what a run
// touched, read from the page map, in forks of this test standing in for
// an engine's runs and standbys.
#include "vdm/dosbox/inside/prefault.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace {

using prefault::Page;
using prefault::Room;

constexpr std::uint64_t kPage = 4096;
constexpr std::uint64_t kPresent = 1ull << 63, kFile = 1ull << 61, kExclusive = 1ull << 56;

TEST(PrefaultTest, LearnsWhatARunWroteOrMapped) {
  struct Case {
    const char* what;
    std::uint64_t entry;
    bool writable;
    bool learned;
    std::uint32_t write;
  };
  const Case cases[] = {
      {"not present", 0, true, false, 0},
      {"written: the run's own copy", kPresent | kExclusive, true, true, 1},
      {"writable, still shared with the engine", kPresent, true, false, 0},
      {"writable, still its file's", kPresent | kFile | kExclusive, true, false, 0},
      {"read-only, mapped", kPresent | kFile, false, true, 0},
  };
  for (const Case& c : cases) {
    static Room room;
    room.count = 0;
    std::uint64_t written = 0;
    EXPECT_TRUE(prefault::learn_page(&room, 0x10000, {c.entry, c.writable}, &written)) << c.what;
    ASSERT_EQ(room.count, c.learned ? 1u : 0u) << c.what;
    if (c.learned) {
      EXPECT_EQ(room.ranges[0].write, c.write) << c.what;
    }
  }
}

TEST(PrefaultTest, JoinsNeighboursOfAKindAndKeepsToItsBounds) {
  static Room room;
  room.count = 0;
  std::uint64_t written = 0;
  const Page write = {kPresent | kExclusive, true}, read = {kPresent | kFile, false};
  for (std::uint64_t at : {0x10000, 0x11000, 0x12000})
    prefault::learn_page(&room, at, write, &written);
  prefault::learn_page(&room, 0x13000, read, &written);  // another kind
  prefault::learn_page(&room, 0x15000, read, &written);  // not next to it
  ASSERT_EQ(room.count, 3u);
  EXPECT_EQ(room.ranges[0].start, 0x10000u);
  EXPECT_EQ(room.ranges[0].pages, 3u);
  EXPECT_EQ(room.ranges[1].pages, 1u);
  EXPECT_EQ(room.ranges[2].start, 0x15000u);
  EXPECT_EQ(written, 3 * kPage);

  // Writes past the bound, and ranges past the room, are refused.
  written = prefault::kMostWrittenBytes;
  EXPECT_FALSE(prefault::learn_page(&room, 0x20000, write, &written));
  room.count = Room::kRanges;
  written = 0;
  EXPECT_FALSE(prefault::learn_page(&room, 0x30000, read, &written));
}

// Forks: each child is what an engine's fork is, sharing the room.
class PrefaultForkTest : public ::testing::Test {
 protected:
  static constexpr size_t kPages = 64;

  void SetUp() override {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // Their shadow mappings are terabytes that learning would walk page by
    // page (under AddressSanitizer a minute and more a test); the object
    // runs in DOSBox, never under a sanitizer.
    GTEST_SKIP() << "a sanitizer's shadow memory is too large a page map";
#endif
    prefault::make_room();
    memory_ = static_cast<unsigned char*>(::mmap(nullptr, kPages * kPage, PROT_READ | PROT_WRITE,
                                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(memory_, MAP_FAILED);
    std::memset(memory_, 1, kPages * kPage);  // the engine's, before its forks
    if (::madvise(memory_, kPage, 22 /* MADV_POPULATE_READ */) != 0)
      GTEST_SKIP() << "this kernel faults nothing in ahead";
  }
  void TearDown() override {
    if (memory_ != nullptr) ::munmap(memory_, kPages * kPage);
  }

  // A run that writes `pages` of the memory, then learns.
  void run_writing(const std::set<size_t>& pages, size_t extra_bytes = 0) {
    pid_t child = ::fork();
    if (child == 0) {
      for (size_t p : pages) memory_[p * kPage] = 2;
      if (extra_bytes > 0) {
        void* more = ::mmap(nullptr, extra_bytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (more != MAP_FAILED) std::memset(more, 3, extra_bytes);
      }
      prefault::learn_from_this_run();
      ::_exit(0);
    }
    int status;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }

  // The pages of the memory a new standby has its own copy of, once it
  // has faulted in what was learned, before it writes anything.
  std::set<size_t> copied_by_a_standby() {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    if (child == 0) {
      prefault::fault_in_learned();
      std::uint64_t entries[kPages];
      int map = ::open("/proc/self/pagemap", O_RDONLY);
      ssize_t got = ::pread(map, entries, sizeof entries,
                            static_cast<off_t>(reinterpret_cast<std::uintptr_t>(memory_) / kPage *
                                               sizeof entries[0]));
      std::string copied;
      for (size_t i = 0; got == sizeof entries && i < kPages; ++i)
        copied += (entries[i] & kExclusive) != 0 ? '1' : '0';
      (void)!::write(out[1], copied.data(), copied.size());
      ::_exit(0);
    }
    ::close(out[1]);
    char buf[kPages];
    ssize_t got = ::read(out[0], buf, sizeof buf);
    ::close(out[0]);
    int status;
    ::waitpid(child, &status, 0);
    std::set<size_t> copied;
    for (ssize_t i = 0; i < got; ++i)
      if (buf[i] == '1') copied.insert(static_cast<size_t>(i));
    return copied;
  }

  unsigned char* memory_ = nullptr;
};

TEST_F(PrefaultForkTest, AStandbyHasThePagesTheFirstRunWrote) {
  EXPECT_TRUE(copied_by_a_standby().empty());  // nothing learned yet
  run_writing({3, 4, 5, 40});
  EXPECT_EQ(copied_by_a_standby(), (std::set<size_t>{3, 4, 5, 40}));
  // Learned once: a later run teaches nothing new.
  run_writing({7});
  EXPECT_EQ(copied_by_a_standby(), (std::set<size_t>{3, 4, 5, 40}));
}

TEST_F(PrefaultForkTest, ARunThatWroteTooMuchLeavesItToALaterOne) {
  run_writing({1}, prefault::kMostWrittenBytes + kPage);
  EXPECT_TRUE(copied_by_a_standby().empty());
  run_writing({9, 10});
  EXPECT_EQ(copied_by_a_standby(), (std::set<size_t>{9, 10}));
}

}  // namespace
