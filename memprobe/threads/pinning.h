#pragma once
// The one way memprobe moves a thread onto a logical processor.
#include <cstdint>

#include "platform/platform.h"

namespace memprobe {

// A logical processor: its number within a processor group.
struct ProcessorTarget {
  std::uint16_t group;
  std::uint8_t number;
};

// Sets the calling thread's affinity to the single bit (number & 63). With
// `group` unset the bit is applied in the thread's own group (one
// SetThreadAffinityMask); with a group, a thread whose own group differs
// (or cannot be read) is moved with the group-aware call, since the bit in its
// own group would be another processor. Returns the previous mask within the
// own group, or 0 when that call failed or the group-aware one was taken.
std::uint64_t PinCallingThread(const Platform& platform, std::uint8_t number);
std::uint64_t PinCallingThread(const Platform& platform, const ProcessorTarget& target);

// A worker's whole placement: ideal processor, affinity (as above, group
// aware) and time-critical priority. Failures are ignored.
void PinWorkerThread(const Platform& platform, const ProcessorTarget& target);

}  // namespace memprobe
