#include "latency/measure_latency.h"

#include "latency/chain_walk.h"
#include "memory/aligned_buffer.h"
#include "memory/lock_buffer.h"
#include "threads/pinned_thread_scope.h"

namespace memprobe {

double MeasureLatency(std::uint64_t bufferMiB, std::int32_t iterations, std::int32_t cpu, std::uint32_t seed) {
  const Platform& platform = CurrentPlatform();
  PinnedThreadScope scope(cpu);
  if (iterations <= 0) return 0.0;
  const std::uint64_t n = NodeCountForMiB(bufferMiB);
  if (n == 0) return 0.0;

  NodeBuffer buffer(n);
  LockBuffer(platform, buffer.begin(), buffer.end(), sizeof(ChainNode));
  const ChainNode* start = BuildPointerChain(buffer.nodes(), n, false, seed);
  if (start == nullptr) return 0.0;

  TouchPages(buffer.nodes(), n);
  WalkUntimed(start, n);

  const double f = CachedTscFrequency(platform);
  if (f <= 0) return 0.0;

  return WithTsc(platform, [&](const auto& counter) {
    double tickSum = 0.0;
    std::uint64_t hopTotal = 0;
    for (std::int32_t pass = 0; pass < iterations; ++pass) {
      const TimedPass timed = TimeChainPass(counter, start, n);
      tickSum += static_cast<double>(timed.ticks);
      hopTotal += timed.hops;
    }
    if (hopTotal == 0) return 0.0;
    return (tickSum * 1e9 / f) / static_cast<double>(hopTotal);
  });
}

}  // namespace memprobe
