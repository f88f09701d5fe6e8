#include <algorithm>
#include <vector>

#include "latency/chain_walk.h"
#include "latency/pingpong_stats.h"
#include "abi/errors.h"
#include "statistics/percentile.h"
#include "threads/pinned_thread_scope.h"
#include "memory/aligned_buffer.h"
#include "memory/lock_buffer.h"
#include "platform/platform.h"
#include "timing/tsc.h"
#include "workloads/hop_timing.h"
#include "workloads/parallel_chains.h"
#include "workloads/workload_probes.h"

namespace memprobe {

void MeasureMlpEfficiency(std::uint64_t bufferMiB, std::int32_t chains, std::int32_t hopsPerChain, std::int32_t samples,
                          std::int32_t cpu, std::uint32_t seed, bool warm, double* outMeanNsPerHop,
                          double* outP50NsPerHop, double* outP95NsPerHop, double* outP99NsPerHop, double* outEfficiency,
                          double* outLineGiBps) {
  const Platform& platform = CurrentPlatform();
  PinnedThreadScope scope(cpu);
  for (double* out : {outMeanNsPerHop, outP50NsPerHop, outP95NsPerHop, outP99NsPerHop, outEfficiency, outLineGiBps}) {
    if (out) *out = 0.0;
  }
  if (bufferMiB == 0 || samples <= 0) return;
  const MlpPlan plan = PlanMlp(bufferMiB, chains, hopsPerChain, samples);

  NodeBuffer buffer(plan.nodes);
  LockBuffer(platform, buffer.begin(), buffer.end(), sizeof(ChainNode));
  std::vector<ChainNode*> heads;
  try {
    heads.reserve(static_cast<std::size_t>(plan.chains));
  } catch (const std::bad_alloc&) {
    throw BadAllocation();
  }
  BuildParallelChains(buffer.nodes(), plan.nodes, plan.chains, seed, heads);
  const ChainNode* cursors[32];
  std::int32_t active = 0;
  for (std::size_t i = 0; i < heads.size() && i < static_cast<std::size_t>(plan.chains); ++i) {
    if (heads[i] != nullptr) cursors[active++] = heads[i];
  }
  if (active == 0) return;

  platform.touchPages(buffer.nodes(), plan.nodes);
  if (!warm) CacheLineFlush(platform)(buffer.begin(), NodeBufferBytes(plan.nodes));
  const double f = CachedTscFrequency(platform);
  if (!(f > 0)) return;
  const double nsPerTick = 1e9 / f;

  std::vector<double> values = ReserveSamples(static_cast<std::size_t>(plan.samples));
  values.resize(static_cast<std::size_t>(plan.samples));
  double baseline = 0.0;
  double sum = 0.0;
  WithTsc(platform, [&](auto counter) {
    baseline = MeasureLoneChain(cursors[0], plan.hops, nsPerTick, counter);
    // Untimed, between the two timed loops: a longer lap when warm keeps the
    // chains in the caches, a short one when cold only settles the pipeline.
    platform.followChain(cursors[0],
                         static_cast<std::uint64_t>(warm ? 128 : 32) * static_cast<std::uint64_t>(plan.hops));
    sum = TimeInterleavedChains(cursors, active, plan.hops, values.size(), nsPerTick, values.data(), counter);
  });

  const double mean = sum / plan.samples;
  if (outMeanNsPerHop) *outMeanNsPerHop = mean;
  std::sort(values.begin(), values.end());
  if (outP50NsPerHop) *outP50NsPerHop = InterpolatedPercentile(values.data(), values.size(), 0.5);
  if (outP95NsPerHop) *outP95NsPerHop = InterpolatedPercentile(values.data(), values.size(), 0.95);
  if (outP99NsPerHop) *outP99NsPerHop = InterpolatedPercentile(values.data(), values.size(), 0.99);
  if (outEfficiency) *outEfficiency = MlpEfficiency(baseline, mean, active);
  if (outLineGiBps) *outLineGiBps = MlpLineGiBps(mean);
}

}  // namespace memprobe
