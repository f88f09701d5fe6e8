#include <algorithm>
#include <vector>

#include "latency/chain_walk.h"
#include "latency/pingpong_stats.h"
#include "abi/errors.h"
#include "threads/pinned_thread_scope.h"
#include "memory/aligned_buffer.h"
#include "memory/lock_buffer.h"
#include "platform/platform.h"
#include "timing/tsc.h"
#include "workloads/hop_timing.h"
#include "workloads/refresh_tail.h"
#include "workloads/workload_probes.h"

namespace memprobe {

void MeasureDramRefreshImpact(std::uint64_t bufferMiB, std::int32_t samples, std::int32_t cpu, std::int32_t seed,
                              double* outP999Ns, double* outMaxNs) {
  const Platform& platform = CurrentPlatform();
  PinnedThreadScope scope(cpu);
  if (outP999Ns == nullptr || outMaxNs == nullptr) return;
  *outP999Ns = 0.0;
  *outMaxNs = 0.0;
  const std::uint64_t count = NodeCountForMiB(bufferMiB);
  if (count < 1024) return;

  NodeBuffer buffer(count);
  LockBuffer(platform, buffer.begin(), buffer.end(), sizeof(ChainNode));
  const ChainNode* p = BuildPointerChain(buffer.nodes(), count, true, static_cast<std::uint32_t>(seed));
  if (p == nullptr) return;
  p = FollowChain(p, 5000);

  // A negative count is refused as the array itself would refuse it.
  if (samples < 0) throw VectorTooLong();
  std::vector<double> values = ReserveSamples(static_cast<std::size_t>(samples));
  values.resize(static_cast<std::size_t>(samples));
  const double nsPerTick = 1e9 / CachedTscFrequency(platform);
  WithTsc(platform, [&](auto counter) { TimeSingleLoads(p, values.size(), nsPerTick, values.data(), counter); });

  std::sort(values.begin(), values.end());
  const RefreshTail tail = RefreshTailOfSorted(values.data(), values.size());
  *outP999Ns = tail.p999Ns;
  *outMaxNs = tail.maxNs;
}

}  // namespace memprobe
