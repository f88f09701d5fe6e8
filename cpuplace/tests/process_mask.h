#pragma once
// The processors this process may run on, for tests that pin threads or set
// masks: a container, a job or `taskset` can leave the process without
// processor 0 or with fewer processors than the system has, so a test takes
// its processors from the process mask and says so when there are too few.
#include <windows.h>

#include <cstdint>

namespace cpuplace::testing {

// This process's affinity mask and the system's.
struct ProcessMasks {
  std::uint64_t process = 0;
  std::uint64_t system = 0;
};

inline ProcessMasks CurrentMasks() {
  DWORD_PTR process = 0, system = 0;
  ::GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
  return {process, system};
}

// The bit of the k-th lowest processor (from 0) of `mask`; 0 when it has
// fewer.
inline std::uint64_t NthProcessorBit(std::uint64_t mask, int k) {
  for (; mask != 0; mask &= mask - 1) {
    if (k-- == 0) return mask & (~mask + 1);
  }
  return 0;
}

inline int ProcessorIndex(std::uint64_t bit) { return __builtin_ctzll(bit); }

}  // namespace cpuplace::testing
