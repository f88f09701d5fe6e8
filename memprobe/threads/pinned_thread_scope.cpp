#include "threads/pinned_thread_scope.h"

#include "threads/pinning.h"
#include "timing/tsc.h"

namespace memprobe {

namespace {
// The warm-up result lands here so its arithmetic cannot be removed.
volatile double g_warmUpSink;
}  // namespace

// x86_64-w64-mingw32-objdump -d -C on pinned_thread_scope.cpp.obj shows each
// step as `mulsd; addsd; pause` in a 1000-count loop, the table's clock called
// (`call *0x18(%rbx)`) only between blocks, and x stored to the sink at the end.
void WarmUpCore(const Platform& platform) {
  const std::int64_t t0 = platform.steadyNowNs();
  double x = 1.0;
  while (platform.steadyNowNs() - t0 < 50'000'000) {
    for (int step = 0; step < 1000; ++step) {
      x = x * 1.0000001 + 0.0001;
      asm volatile("pause" : "+x"(x));
    }
  }
  g_warmUpSink = x;
}

PinnedThreadScope::PinnedThreadScope(std::int32_t cpu) : platform_(CurrentPlatform()), thread_(GetCurrentThread()) {
  if (cpu >= 0) {
    savedAffinity_ = PinCallingThread(platform_, static_cast<std::uint8_t>(static_cast<unsigned>(cpu) & 63u));
    pinned_ = savedAffinity_ != 0;
  }
  savedPriority_ = platform_.getThreadPriority(thread_);
  platform_.setThreadPriority(thread_, kThreadPriorityTimeCritical);
  WarmUpCore(platform_);
}

PinnedThreadScope::~PinnedThreadScope() {
  platform_.setThreadPriority(thread_, savedPriority_);
  if (pinned_) platform_.setThreadAffinityMask(thread_, static_cast<DWORD_PTR>(savedAffinity_));
}

}  // namespace memprobe
