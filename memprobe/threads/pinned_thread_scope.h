#pragma once
#include <windows.h>

#include <cstdint>

#include "platform/platform.h"

namespace memprobe {

// The calling thread pinned to logical processor (cpu & 63) when cpu >= 0,
// raised to time-critical priority and warmed up for 50 ms of busy arithmetic,
// all through the table in force when the scope begins. The end puts the
// priority back and, only if pinning succeeded, the affinity. A pinning
// failure is silent: the measurement then runs unpinned.
class PinnedThreadScope {
 public:
  explicit PinnedThreadScope(std::int32_t cpu);
  ~PinnedThreadScope();
  PinnedThreadScope(const PinnedThreadScope&) = delete;
  PinnedThreadScope& operator=(const PinnedThreadScope&) = delete;

  bool pinned() const { return pinned_; }

 private:
  const Platform& platform_;
  HANDLE thread_;
  int savedPriority_ = 0;
  std::uint64_t savedAffinity_ = 0;
  bool pinned_ = false;
};

// At least 50 ms of dependent floating-point steps with spin-wait hints by
// the platform's steady clock, which is read only between blocks of 1000 steps.
void WarmUpCore(const Platform& platform);

}  // namespace memprobe
