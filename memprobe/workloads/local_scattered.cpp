#include <algorithm>
#include <vector>

#include "latency/chain_walk.h"
#include "latency/pingpong_stats.h"
#include "statistics/percentile.h"
#include "threads/pinned_thread_scope.h"
#include "memory/aligned_buffer.h"
#include "memory/lock_buffer.h"
#include "platform/platform.h"
#include "timing/tsc.h"
#include "workloads/hop_timing.h"
#include "workloads/scattered_chain.h"
#include "workloads/workload_probes.h"

namespace memprobe {

namespace {

struct StageFigures {
  double median = 0.0;
  double p99 = 0.0;
  std::int32_t slow = 0;
};

// Flushes the stage's buffer, times its samples from `first` and sums them up.
template <typename Counter>
StageFigures TimeStage(const Platform& platform, const NodeBuffer& buffer, const ChainNode* first, std::int32_t hops,
                       std::int32_t samples, double nsPerTick, double thresholdNs, Counter& counter) {
  CacheLineFlush(platform)(buffer.begin(), NodeBufferBytes(buffer.count()));
  const std::int32_t count = StageSampleCount(samples, hops, buffer.count());
  std::vector<double> values = ReserveSamples(static_cast<std::size_t>(count));
  values.resize(static_cast<std::size_t>(count));
  if (count > 0) TimeHopSamples(first, hops, values.size(), nsPerTick, values.data(), counter);

  StageFigures f;
  f.slow =
      static_cast<std::int32_t>(std::count_if(values.begin(), values.end(), [&](double v) { return v > thresholdNs; }));
  std::sort(values.begin(), values.end());
  f.median = InterpolatedPercentile(values.data(), values.size(), 0.5);
  f.p99 = InterpolatedPercentile(values.data(), values.size(), 0.99);
  return f;
}

template <typename Counter>
void MeasureWith(const Platform& platform, std::uint64_t bufferMiB, std::int32_t hops, std::int32_t samples,
                 std::uint64_t windowBytes, std::int32_t seed, double thresholdNs, double nsPerTick,
                 double* outLocalMedian, double* outScatteredMedian, double* outLocalP99, double* outScatteredP99,
                 std::int32_t* outLocalSlow, std::int32_t* outScatteredSlow, Counter& counter) {
  const LocalScatteredSizes sizes = LocalScatteredSizesFor(bufferMiB, windowBytes);

  NodeBuffer baselineNodes(256);
  LockBuffer(platform, baselineNodes.begin(), baselineNodes.end(), sizeof(ChainNode));
  const ChainNode* baselineFirst = BuildPointerChain(baselineNodes.nodes(), 256, true, BaselineChainSeed(seed));
  FollowChain(baselineFirst, 2048);
  const double baseline = MeasureChainBaseline(baselineFirst, hops, nsPerTick, counter);

  NodeBuffer windowNodes(sizes.windowNodes);
  LockBuffer(platform, windowNodes.begin(), windowNodes.end(), sizeof(ChainNode));
  const ChainNode* windowFirst =
      BuildPointerChain(windowNodes.nodes(), sizes.windowNodes, true, static_cast<std::uint32_t>(seed));
  const StageFigures local =
      TimeStage(platform, windowNodes, windowFirst, hops, samples, nsPerTick, thresholdNs, counter);

  NodeBuffer scatteredNodes(sizes.scatteredNodes);
  LockBuffer(platform, scatteredNodes.begin(), scatteredNodes.end(), sizeof(ChainNode));
  const ChainNode* scatteredFirst =
      BuildScatteredChain(scatteredNodes.nodes(), sizes.scatteredNodes, sizes.windowBytes, ScatteredChainSeed(seed));
  const StageFigures scattered =
      TimeStage(platform, scatteredNodes, scatteredFirst, hops, samples, nsPerTick, thresholdNs, counter);

  if (outLocalMedian) *outLocalMedian = std::max(local.median - baseline, 0.0);
  if (outScatteredMedian) *outScatteredMedian = std::max(scattered.median - baseline, 0.0);
  if (outLocalP99) *outLocalP99 = std::max(local.p99 - baseline, 0.0);
  if (outScatteredP99) *outScatteredP99 = std::max(scattered.p99 - baseline, 0.0);
  if (outLocalSlow) *outLocalSlow = local.slow;
  if (outScatteredSlow) *outScatteredSlow = scattered.slow;
}

}  // namespace

void MeasureLocalScatteredPattern(std::uint64_t bufferMiB, std::int32_t hopsPerSample, std::int32_t samples,
                                  std::int32_t cpu, std::uint64_t windowBytes, std::int32_t seed, double thresholdNs,
                                  double* outLocalMedianPenaltyNs, double* outScatteredMedianPenaltyNs,
                                  double* outLocalP99PenaltyNs, double* outScatteredP99PenaltyNs,
                                  std::int32_t* outLocalSlowCount, std::int32_t* outScatteredSlowCount) {
  const Platform& platform = CurrentPlatform();
  PinnedThreadScope scope(cpu);
  if (bufferMiB == 0 || samples <= 0) return;
  for (double* out :
       {outLocalMedianPenaltyNs, outScatteredMedianPenaltyNs, outLocalP99PenaltyNs, outScatteredP99PenaltyNs}) {
    if (out) *out = 0.0;
  }
  if (outLocalSlowCount) *outLocalSlowCount = 0;
  if (outScatteredSlowCount) *outScatteredSlowCount = 0;

  const double f = CachedTscFrequency(platform);
  if (!(f > 0)) return;
  WithTsc(platform, [&](auto counter) {
    MeasureWith(platform, bufferMiB, hopsPerSample, samples, windowBytes, seed, thresholdNs, 1e9 / f,
                outLocalMedianPenaltyNs, outScatteredMedianPenaltyNs, outLocalP99PenaltyNs, outScatteredP99PenaltyNs,
                outLocalSlowCount, outScatteredSlowCount, counter);
  });
}

}  // namespace memprobe
