#include "latency/latency_histogram.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "latency/chain_walk.h"
#include "latency/latency_sampling.h"
#include "latency/pingpong_stats.h"
#include "memory/aligned_buffer.h"
#include "memory/lock_buffer.h"
#include "threads/pinned_thread_scope.h"
#include "timing/tsc.h"

namespace memprobe {

namespace {

constexpr std::uint64_t kMinimumNodes = 16384;
constexpr std::int32_t kWarmUpHops = 10000;
constexpr std::int32_t kCalibrationSamples = 400000;
constexpr double kCalibrationThresholdNs = 10000.0;

}  // namespace

// The sampling loop, read once with
//   x86_64-w64-mingw32-objdump -d --no-show-raw-insn
//   build/win64/memprobe/CMakeFiles/memprobe_core.dir/latency/latency_histogram.cpp.obj
// between two bare `rdtscp` holds only the hops,
// `add $0x1,%ecx; mov (%rbx),%rbx; cmp %ecx,%r9d; jne`; the scaling, the
// store into the sample array, the sum, minimum, maximum and threshold test
// follow the second read (the HardwareTsc instantiation).
void MeasureLatencyHistogram(std::uint64_t bufferMiB, std::int32_t hopsPerSample, std::int32_t samples,
                             std::int32_t cpu, std::uint32_t seed, double thresholdNs, double* samplesOut,
                             double* outMinNs, double* outMaxNs, double* outStdDevNs,
                             std::int32_t* outAboveThresholdCount, double* outMedianNs, double* outP95Ns,
                             double* outP99Ns) {
  const Platform& platform = CurrentPlatform();
  PinnedThreadScope scope(cpu);
  if (samples <= 0 || bufferMiB == 0) return;

  RunningStats stats;
  StoreIfGiven(outMinNs, stats.min);
  for (double* out : {outMaxNs, outStdDevNs, outMedianNs, outP95Ns, outP99Ns}) StoreIfGiven(out, 0.0);
  StoreIfGiven(outAboveThresholdCount, stats.above);

  // The count is an int32, so the byte count (at most 16 GiB) cannot wrap.
  const auto count = static_cast<std::size_t>(samples);
  std::unique_ptr<double[]> own;
  double* values = samplesOut;
  if (values == nullptr) {
    own.reset(new (std::nothrow) double[count]());
    if (!own) return;
    values = own.get();
  }

  const std::uint64_t n = std::max(kMinimumNodes, NodeCountForMiB(bufferMiB));
  NodeBuffer buffer(n);
  LockBuffer(platform, buffer.begin(), buffer.end(), sizeof(ChainNode));
  const ChainNode* start = BuildPointerChain(buffer.nodes(), n, true, seed);
  if (start == nullptr) return;
  platform.touchPages(buffer.nodes(), n);
  const ChainNode* p = platform.followChain(start, kWarmUpHops);

  const double f = CachedTscFrequency(platform);
  if (f <= 0) return;

  const SamplingPlan plan{HopsPerSample(hopsPerSample), samples, f, thresholdNs};
  p = WithTsc(platform, [&](const auto& counter) { return SampleIntoArray(counter, p, plan, values, stats); });
  KeepAlive(p);

  StoreIfGiven(outMinNs, stats.min);
  StoreIfGiven(outMaxNs, stats.max);
  StoreIfGiven(outAboveThresholdCount, stats.above);
  if (outStdDevNs != nullptr) *outStdDevNs = PopulationStdDev(values, count, stats.sum);

  if (outMedianNs != nullptr || outP95Ns != nullptr || outP99Ns != nullptr) {
    std::vector<double> copy = ReserveSamples(count);
    copy.assign(values, values + count);
    if (outMedianNs != nullptr) *outMedianNs = SelectPercentile(copy.data(), count, 0.5);
    if (outP95Ns != nullptr) *outP95Ns = SelectPercentile(copy.data(), count, 0.95);
    if (outP99Ns != nullptr) *outP99Ns = SelectPercentile(copy.data(), count, 0.99);
  }
}

double CalibrateStableThreshold(std::uint64_t bufferMiB, std::int32_t hopsPerSample, std::int32_t cpu,
                                std::uint32_t seed) {
  PinnedThreadScope scope(cpu);
  std::vector<double> samples = ReserveSamples(kCalibrationSamples);
  samples.resize(kCalibrationSamples);
  double minNs = 0, maxNs = 0, stdDevNs = 0, medianNs = 0.0, p95Ns = 0, p99Ns = 0;
  std::int32_t above = 0;
  MeasureLatencyHistogram(bufferMiB, hopsPerSample, kCalibrationSamples, -1, seed, kCalibrationThresholdNs,
                          samples.data(), &minNs, &maxNs, &stdDevNs, &above, &medianNs, &p95Ns, &p99Ns);
  return medianNs + 5.0;
}

}  // namespace memprobe
