// The sampled-latency, bandwidth and bank-thrash exports on a scripted
// platform: a time-stamp counter or steady clock that answers from a script,
// so every figure is known exactly, and processors without AVX2 or
// clflushopt.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cmath>
#include <numeric>
#include <vector>

#include "bandwidth/bank_thrash.h"
#include "bandwidth/memory_bandwidth.h"
#include "latency/latency_distribution.h"
#include "latency/latency_histogram.h"
#include "platform/platform.h"
#include "scripted_counters.h"

namespace memprobe {
namespace {

using testing::g_clock;
using testing::g_ticks;

std::atomic<double> g_cache{0.0};

// The system with a counter of `hz` that answers from g_ticks.
Platform WithCounter(double hz) { return testing::WithListedTicks(SystemPlatform(), g_cache, hz); }

// Counter reads for one dropped read and then samples of the given ticks.
testing::Script<std::uint64_t> SampleTicks(const std::vector<std::uint64_t>& ticks) {
  return testing::IntervalScript<std::uint64_t>(5000, ticks, 1);
}

// At 1 GHz and 4 hops per sample, d ticks are d / 4 ns per hop.
TEST(ScriptedDistribution, BinsTheExactNanosecondsPerHop) {
  struct Case {
    double minNs, maxNs;
    std::int32_t bins;
    double ns;
    std::int32_t expectedBin;
  };
  for (const Case c : {Case{50, 150, 100, 30, 0}, Case{50, 150, 100, 99.5, 49}, Case{50, 150, 100, 200, 99},
                       Case{50, 150, 100, 150, 99}, Case{0, 1, 10, 15, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.minNs << ".." << c.maxNs << ", " << c.ns << " ns");
    const std::int32_t samples = 3;
    g_ticks = SampleTicks(std::vector<std::uint64_t>(samples, static_cast<std::uint64_t>(c.ns * 4)));
    const Platform platform = WithCounter(1e9);
    const PlatformScope scope(platform);
    std::vector<std::int32_t> histogram(static_cast<std::size_t>(c.bins), -1);
    double minNs = 0, maxNs = 0, meanNs = 0;
    std::int32_t above = -1;
    MeasureLatencyDistribution(1, 4, samples, -1, 1u, c.minNs, c.maxNs, c.bins, histogram.data(), &minNs, &maxNs,
                               &meanNs, &above, c.ns);
    EXPECT_TRUE(g_ticks.Exhausted());
    std::vector<std::int32_t> expected(static_cast<std::size_t>(c.bins), 0);
    expected[static_cast<std::size_t>(c.expectedBin)] = samples;
    EXPECT_EQ(histogram, expected);
    EXPECT_EQ(minNs, c.ns);
    EXPECT_EQ(maxNs, c.ns);
    EXPECT_EQ(meanNs, c.ns);
    EXPECT_EQ(above, 0) << "a sample equal to the threshold is not above it";
  }
}

TEST(ScriptedDistribution, MeanIsPerSampleAndPerHop) {
  // 100, 300 and 200 ns per hop at 2 GHz, 8 hops per sample.
  g_ticks = SampleTicks({1600, 4800, 3200});
  const Platform platform = WithCounter(2e9);
  const PlatformScope scope(platform);
  std::vector<std::int32_t> histogram(4, 0);
  double minNs = 0, maxNs = 0, meanNs = 0;
  std::int32_t above = 0;
  MeasureLatencyDistribution(1, 8, 3, -1, 1u, 0, 400, 4, histogram.data(), &minNs, &maxNs, &meanNs, &above, 150);
  EXPECT_EQ(histogram, (std::vector<std::int32_t>{0, 1, 1, 1}));
  EXPECT_EQ(meanNs, 200.0);
  EXPECT_EQ(minNs, 100.0);
  EXPECT_EQ(maxNs, 300.0);
  EXPECT_EQ(above, 2);
}

// A cache holding a frequency no calibration gives: the measurement stops
// with the starting values.
TEST(ScriptedDistribution, NoUsableFrequencyLeavesTheStartingValues) {
  g_ticks = SampleTicks({400});
  const Platform platform = WithCounter(-1.0);
  const PlatformScope scope(platform);
  std::vector<std::int32_t> histogram(5, 7);
  double minNs = -1, maxNs = -1, meanNs = -1;
  std::int32_t above = -1;
  MeasureLatencyDistribution(1, 4, 10, -1, 1u, 0, 100, 5, histogram.data(), &minNs, &maxNs, &meanNs, &above, 50);
  EXPECT_EQ(histogram, std::vector<std::int32_t>(5, 0));
  EXPECT_EQ(minNs, 1e9);
  EXPECT_EQ(maxNs, 0.0);
  EXPECT_EQ(meanNs, 0.0);
  EXPECT_EQ(above, 0);

  double gibps = -1, ns = -1;
  MeasureBankThrash(1, 1, -1, 1u, &gibps, &ns);
  EXPECT_EQ(gibps, 0.0);
  EXPECT_EQ(ns, 0.0);

  std::vector<double> samples(4, -5.0);
  double p99 = -1;
  MeasureLatencyHistogram(1, 4, 4, -1, 1u, 50, samples.data(), &minNs, nullptr, nullptr, nullptr, nullptr, nullptr,
                          &p99);
  EXPECT_EQ(samples, std::vector<double>(4, -5.0)) << "the caller's array stays untouched";
  EXPECT_EQ(minNs, 1e9);
  EXPECT_EQ(p99, 0.0);
}

TEST(ScriptedHistogram, SamplesInMeasurementOrderWithTheirStatistics) {
  // 1 GHz, 2 hops: 40, 10, 30, 20 ns per hop.
  g_ticks = SampleTicks({80, 20, 60, 40});
  const Platform platform = WithCounter(1e9);
  const PlatformScope scope(platform);
  std::vector<double> samples(4, 0.0);
  double minNs = 0, maxNs = 0, sd = 0, median = 0, p95 = 0, p99 = 0;
  std::int32_t above = 0;
  MeasureLatencyHistogram(1, 2, 4, -1, 1u, 20.0, samples.data(), &minNs, &maxNs, &sd, &above, &median, &p95, &p99);
  EXPECT_EQ(samples, (std::vector<double>{40, 10, 30, 20}));
  EXPECT_EQ(minNs, 10.0);
  EXPECT_EQ(maxNs, 40.0);
  EXPECT_DOUBLE_EQ(sd, std::sqrt(125.0));
  EXPECT_EQ(above, 2);
  EXPECT_EQ(median, 20.0);
  EXPECT_EQ(p95, 30.0);
  EXPECT_EQ(p99, 30.0);
}

TEST(ScriptedHistogram, StableThresholdIsTheMedianPlusFive) {
  // 400,000 samples of 12 ns per hop at 1 GHz, one hop each.
  g_ticks = SampleTicks(std::vector<std::uint64_t>(400000, 12));
  const Platform platform = WithCounter(1e9);
  const PlatformScope scope(platform);
  EXPECT_EQ(CalibrateStableThreshold(1, 1, -1, 1u), 17.0);
  EXPECT_TRUE(g_ticks.Exhausted());
}

// The steady clock for the warm-up of the scope (two reads, 50 ms apart),
// then for the write, read and copy phases.
testing::Script<std::int64_t> PhaseClock(std::int64_t writeNs, std::int64_t readNs, std::int64_t copyNs) {
  testing::Script<std::int64_t> s = testing::IntervalScript<std::int64_t>(10'000'000, {writeNs, readNs, copyNs});
  s.values.insert(s.values.begin(), {0, 50'000'000});
  return s;
}

Platform WithClock(CpuFeatures (*features)()) {
  Platform p = testing::WithListedClock(SystemPlatform());
  if (features != nullptr) p.cpuFeatures = features;
  return p;
}

CpuFeatures NoClflushopt() { return {SystemPlatform().cpuFeatures().avx2, false}; }
CpuFeatures NoAvx2() { return {false, true}; }

// 1 MiB buffers, four passes per phase: 4 ms of writing is 0.9765625 GiB/s, 8 ms
// of reading 0.48828125, 2 ms of copying (both buffers) 3.90625.
TEST(ScriptedBandwidth, ExactGiBPerSecondForEveryOption) {
  if (!SystemPlatform().cpuFeatures().avx2) GTEST_SKIP() << "no AVX2 here: the export reports zeros";
  for (CpuFeatures (*features)() : {static_cast<CpuFeatures (*)()>(nullptr), &NoClflushopt}) {
    for (bool nonTemporal : {false, true}) {
      for (bool flush : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "non-temporal " << nonTemporal << ", flush " << flush
                                          << (features != nullptr ? ", clflush" : ""));
        g_clock = PhaseClock(4'000'000, 8'000'000, 2'000'000);
        const Platform platform = WithClock(features);
        const PlatformScope scope(platform);
        double read = 0, write = 0, copy = 0;
        MeasureMemoryBandwidthEx(1, 4, -1, flush, nonTemporal, &read, &write, &copy);
        EXPECT_TRUE(g_clock.Exhausted());
        EXPECT_DOUBLE_EQ(write, 0.9765625);
        EXPECT_DOUBLE_EQ(read, 0.48828125);
        EXPECT_DOUBLE_EQ(copy, 3.90625);
      }
    }
  }
}

// AVX2 counts only when the system saves the ymm registers: OSXSAVE (leaf 1
// ECX bit 27) and XCR0 bits 1 and 2. A processor with AVX2 under a system
// that leaves the state off takes the no-AVX2 path (the test below).
TEST(CpuFeatures, Avx2NeedsTheSystemToSaveTheYmmState) {
  constexpr std::uint32_t kOsxsave = 1u << 27, kAvx2 = 1u << 5, kClflushopt = 1u << 23;
  struct Case {
    CpuidWords words;
    bool avx2, clflushopt;
  };
  for (const Case& c : {
           Case{{true, kOsxsave, kAvx2 | kClflushopt, 0x7}, true, true},
           Case{{true, kOsxsave, kAvx2, 0x6}, true, false},
           Case{{true, 0, kAvx2 | kClflushopt, 0x7}, false, true},  // no OSXSAVE: XCR0 not even read
           Case{{true, kOsxsave, kAvx2, 0x3}, false, false},        // SSE state only
           Case{{true, kOsxsave, kAvx2, 0x4}, false, false},        // YMM without SSE state
           Case{{true, kOsxsave, kClflushopt, 0x7}, false, true},   // the system saves it, the processor lacks AVX2
           Case{{false, kOsxsave, kAvx2 | kClflushopt, 0x7}, false, false},  // no leaf 7
       }) {
    const CpuFeatures f = DecodeCpuFeatures(c.words);
    EXPECT_EQ(f.avx2, c.avx2) << std::hex << c.words.leaf1Ecx << " " << c.words.leaf7Ebx << " " << c.words.xcr0;
    EXPECT_EQ(f.clflushopt, c.clflushopt) << std::hex << c.words.leaf7Ebx;
  }
  // The compiler's own check asks for the same OS support.
  EXPECT_EQ(SystemPlatform().cpuFeatures().avx2, __builtin_cpu_supports("avx2") != 0);
}

TEST(ScriptedBandwidth, WithoutAvx2AllThreeAreZero) {
  g_clock = PhaseClock(1, 1, 1);
  const Platform platform = WithClock(&NoAvx2);
  const PlatformScope scope(platform);
  double read = -1, write = -1, copy = -1;
  MeasureMemoryBandwidthEx(1, 4, -1, true, true, &read, &write, &copy);
  EXPECT_EQ(read, 0.0);
  EXPECT_EQ(write, 0.0);
  EXPECT_EQ(copy, 0.0);
}

TEST(ScriptedBankThrash, ExactNanosecondsPerAccess) {
  // 1 MiB, 10 passes: 163,840 accesses; 100 ns each at 1 GHz.
  for (CpuFeatures (*features)() : {static_cast<CpuFeatures (*)()>(nullptr), &NoClflushopt}) {
    g_ticks = testing::IntervalScript<std::uint64_t>(777, {163840ull * 100});
    Platform platform = WithCounter(1e9);
    if (features != nullptr) platform.cpuFeatures = features;
    const PlatformScope scope(platform);
    double gibps = 0, ns = 0;
    MeasureBankThrash(1, 10, -1, 3u, &gibps, &ns);
    EXPECT_TRUE(g_ticks.Exhausted());
    EXPECT_DOUBLE_EQ(ns, 100.0);
    EXPECT_DOUBLE_EQ(gibps, 0.64e9 / 1073741824.0);
  }
}

}  // namespace
}  // namespace memprobe
