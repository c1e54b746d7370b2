// DOSBox's speed under cycles=max, in a cold run's DOSBox. DOSBox 0.74
// starts every process at 3000 cycles a millisecond and raises that only as
// it measures, by at most ten times a quarter of a second: a cold CL /c
// computed at a fraction of the host's speed for most of its 0.6 s, ten
// times a warm one (a warm run is a fork of an engine that has measured).
// So a cold run starts at the highest speed an engine (after computing
// for its first second) or an earlier cold run came to, which zarvel-vdm
// keeps (the engines' .cycles); DOSBox's own measuring goes on from there,
// down as well as up, within a few milliseconds when the host is busier
// now (from three times the host's speed, DOS time lost 0.1 s over 2 s).
//
// DOSBox has no setting for where max starts, and no symbols: its
// CPU_CycleMax is found in its data by its neighbours. zarvel-vdm gives
// cycles=max a limit (CPU_CycleLimit) that no host reaches and no other
// word of DOSBox's holds; DOSBox defines the share of the host it takes
// (100), the old maximum (3000, which max never changes) and the maximum
// next to it, and the compiler lays them out in one order or the other.
// Anything else found there, and nothing is written.
#ifndef ZARVEL_VDM_DOSBOX_INSIDE_CYCLES_H
#define ZARVEL_VDM_DOSBOX_INSIDE_CYCLES_H

#include <cstdint>

#include "vdm/dosbox/wire.h"

namespace cycles {

constexpr std::int32_t kLimitMarker = wire::kCyclesLimit;
constexpr std::int32_t kShareUsed = 100;
constexpr std::int32_t kStartMax = 3000;

// The maximum's word in [begin, end): the one next to the one marker
// laid out as above; null when there is none, or more than one.
std::int32_t* find_max_in(std::int32_t* begin, std::int32_t* end);

// The same in DOSBox's own writable data (not the heap, nor DOS's memory).
std::int32_t* find_max();

// Writes `speed` to the file at `path` (zarvel-vdm's .cycles), whole or
// not at all, unless it holds a higher one.
void keep_if_faster(const char* path, std::int32_t speed);

}  // namespace cycles

#endif  // ZARVEL_VDM_DOSBOX_INSIDE_CYCLES_H
