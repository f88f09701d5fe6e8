#include "pinned_thread_scope.h"

#include <windows.h>

#include <chrono>

#include "tsc.h"

namespace memprobe {

namespace {
// The warm-up result lands here so its arithmetic cannot be removed.
volatile double g_warmUpSink;
}  // namespace

// objdump -d of this function shows each step as mulsd, addsd, pause, with the
// clock called only between blocks and x stored to the sink at the end.
void WarmUpCore() {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  double x = 1.0;
  while (Clock::now() - t0 < std::chrono::nanoseconds(50'000'000)) {
    for (int step = 0; step < 1000; ++step) {
      x = x * 1.0000001 + 0.0001;
      asm volatile("pause" : "+x"(x));
    }
  }
  g_warmUpSink = x;
}

PinnedThreadScope::PinnedThreadScope(std::int32_t cpu) : thread_(GetCurrentThread()) {
  if (cpu >= 0) {
    const DWORD_PTR mask = DWORD_PTR{1} << (static_cast<unsigned>(cpu) & 63u);
    savedAffinity_ = SetThreadAffinityMask(thread_, mask);
    pinned_ = savedAffinity_ != 0;
  }
  savedPriority_ = GetThreadPriority(thread_);
  SetThreadPriority(thread_, kThreadPriorityTimeCritical);
  WarmUpCore();
}

PinnedThreadScope::~PinnedThreadScope() {
  SetThreadPriority(thread_, savedPriority_);
  if (pinned_) SetThreadAffinityMask(thread_, static_cast<DWORD_PTR>(savedAffinity_));
}

}  // namespace memprobe
