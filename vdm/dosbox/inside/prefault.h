// The pages a warm run touches, faulted in by each standby before it
// takes its run, in a warm engine's DOSBox. A standby is a fork of the
// engine: each page the run writes is first copied from the engine's
// (splitting the huge pages DOS's memory is in), and each page of code it
// runs is mapped again, since a fork does not copy those mappings. That
// was about 200 faults, 0.8 ms of a run's 2.3 in DOSBox, the same pages in
// every run. The first run that touched few enough learns them for the
// engine (from /proc/self/pagemap, as it ends); every standby forked after
// that faults them in as it starts waiting, off any run's time; those
// forked before are made again.
//
// Faulting a page in changes nothing in it: a run sees the same memory.
#ifndef ZARVEL_VDM_DOSBOX_INSIDE_PREFAULT_H
#define ZARVEL_VDM_DOSBOX_INSIDE_PREFAULT_H

#include <cstddef>
#include <cstdint>

namespace prefault {

// A run of pages to fault in: for writing, or only to map them.
struct Range {
  std::uint64_t start;
  std::uint32_t pages;
  std::uint32_t write;
};

// What the engine's forks share: the learned ranges, once `state` is
// kLearned.
struct Room {
  static constexpr std::uint32_t kNone = 0, kLearning = 1, kLearned = 2;
  static constexpr std::size_t kRanges = 4094;
  std::uint32_t state;
  std::uint32_t count;
  Range ranges[kRanges];
};

// At most this much of a run's writes is learned (each standby holds its
// own copy of those pages while it waits); a run that wrote more is left
// to a later one.
constexpr std::uint64_t kMostWrittenBytes = 2u << 20;

// One page's entry in /proc/self/pagemap, and the page's mapping.
struct Page {
  std::uint64_t entry;
  bool writable;  // a private mapping the run may write
};

// Adds the page at `address` to `room` (not yet published) if the run
// touched it: a writable page it has its own copy of, or a page of a
// read-only mapping it has mapped. False when the room is full or the
// writes exceed kMostWrittenBytes.
bool learn_page(Room* room, std::uint64_t address, Page page, std::uint64_t* written);

// In the engine, before any standby is forked: the room its forks share.
// Returns a descriptor that becomes readable once a run has learned (and
// stays so), or -1.
int make_room();

// Whether a run has learned the pages yet: a standby forked now faults
// them in.
bool learned();

// In a standby before it waits: faults in what a run learned, if one did.
void fault_in_learned();

// In a run that has ended, before it exits: learns the pages it touched
// for the standbys to come, unless a run did already.
void learn_from_this_run();

}  // namespace prefault

#endif  // ZARVEL_VDM_DOSBOX_INSIDE_PREFAULT_H
