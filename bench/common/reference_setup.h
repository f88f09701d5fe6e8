#pragma once
// What the native references do before they time anything: pin to the
// processor the library's measurement ran on, and warm it up as the library
// does.
#include <sched.h>

#include <chrono>
#include <cstdio>

namespace bench {

// Pins the calling thread to `cpu`; says so on stderr when that fails.
inline void PinCallingThread(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(static_cast<unsigned>(cpu), &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

// The same 50 ms of busy arithmetic the library warms up with.
inline void WarmUp() {
  using Clock = std::chrono::steady_clock;
  volatile double sink = 1.0;
  for (auto t0 = Clock::now(); Clock::now() - t0 < std::chrono::milliseconds(50);) sink = sink * 1.0000001 + 0.0001;
}

}  // namespace bench
