#include "latency/latency_distribution.h"

#include <algorithm>

#include "latency/chain_walk.h"
#include "latency/latency_sampling.h"
#include "memory/aligned_buffer.h"
#include "memory/lock_buffer.h"
#include "threads/pinned_thread_scope.h"
#include "timing/tsc.h"

namespace memprobe {

namespace {

constexpr std::uint64_t kMinimumNodes = 16384;
constexpr std::int32_t kWarmUpHops = 20000;

}  // namespace

// The sampling loop, read once with
//   x86_64-w64-mingw32-objdump -d --no-show-raw-insn
//   build/win64/memprobe/CMakeFiles/memprobe_core.dir/latency/latency_distribution.cpp.obj
// between the two `lfence; rdtscp` pairs holds only the hops,
// `add $0x1,%eax; mov (%rbx),%rbx; cmp %eax,%esi; jne`; the scaling
// (cvtsi2sd, two mulsd), the binning (a call of BinIndex, one `addl` into the
// histogram) and the running statistics come after the second read. That is
// the HardwareTsc instantiation; the ScriptedTsc one calls the scripted
// counter instead.
void MeasureLatencyDistribution(std::uint64_t bufferMiB, std::int32_t hopsPerSample, std::int32_t samples,
                                std::int32_t cpu, std::uint32_t seed, double histMinNs, double histMaxNs,
                                std::int32_t binCount, std::int32_t* outHistogram, double* outMinNs, double* outMaxNs,
                                double* outMeanNs, std::int32_t* outAboveThresholdCount, double thresholdNs) {
  const Platform& platform = CurrentPlatform();
  PinnedThreadScope scope(cpu);
  if (binCount <= 0 || outHistogram == nullptr || samples <= 0 || bufferMiB == 0) return;

  std::fill(outHistogram, outHistogram + binCount, 0);
  RunningStats stats;
  StoreIfGiven(outMinNs, stats.min);
  StoreIfGiven(outMaxNs, stats.max);
  StoreIfGiven(outMeanNs, 0.0);
  StoreIfGiven(outAboveThresholdCount, stats.above);
  const LatencyBins bins = MakeLatencyBins(histMinNs, histMaxNs, binCount);

  const std::uint64_t n = std::max(kMinimumNodes, NodeCountForMiB(bufferMiB));
  NodeBuffer buffer(n);
  LockBuffer(platform, buffer.begin(), buffer.end(), sizeof(ChainNode));
  const ChainNode* start = BuildPointerChain(buffer.nodes(), n, true, seed);
  if (start == nullptr) return;
  const ChainNode* p = platform.followChain(start, kWarmUpHops);

  const double f = CachedTscFrequency(platform);
  if (f <= 0) return;

  const SamplingPlan plan{HopsPerSample(hopsPerSample), samples, f, thresholdNs};
  p = WithTsc(platform,
              [&](const auto& counter) { return SampleIntoBins(counter, p, plan, bins, outHistogram, stats); });
  KeepAlive(p);

  StoreIfGiven(outMeanNs, stats.sum / samples);
  StoreIfGiven(outMinNs, stats.min);
  StoreIfGiven(outMaxNs, stats.max);
  StoreIfGiven(outAboveThresholdCount, stats.above);
}

}  // namespace memprobe
