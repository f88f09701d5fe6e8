// Units of the workload figures, pinned with a scripted time-stamp counter of
// known frequency: each sample's ticks are known, so a wrong unit, scale,
// per-hop division or average gives a wrong figure, not a plausible one.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>

#include "platform/platform.h"
#include "scripted_ticks.h"
#include "workloads/workload_probes.h"

namespace memprobe {
namespace {

// The counter moves by `early` ticks per read for the first `switchAfter`
// reads and by `late` ticks per read after them, so a sample (two reads)
// spans one step of its second read.
struct StepScript {
  std::uint64_t early = 0, late = 0;
  int switchAfter = 0;
  std::atomic<int> reads{0};
  std::atomic<std::uint64_t> now{1'000'000};
};
StepScript g_steps;

std::uint64_t SteppedTsc() {
  const int read = g_steps.reads++;
  return g_steps.now += read < g_steps.switchAfter ? g_steps.early : g_steps.late;
}

class ScriptedTsc : public ::testing::Test {
 protected:
  // A platform whose counter runs at `hz` (already calibrated) and steps by
  // `early` then `late` ticks per read.
  const Platform& Script(double hz, std::uint64_t early, int switchAfter, std::uint64_t late) {
    g_steps.early = early;
    g_steps.late = late;
    g_steps.switchAfter = switchAfter;
    g_steps.reads = 0;
    cache_.store(hz);
    platform_ = SystemPlatform();
    platform_.readTsc = &SteppedTsc;
    platform_.tscFrequencyCache = &cache_;
    return platform_;
  }
  int reads() const { return g_steps.reads; }

  std::atomic<double> cache_{0.0};
  Platform platform_{};
};

// Baseline samples take the first 512 reads (256 samples) at 100 ticks per
// sample, the stages 300: at 2 GHz over 16 hops the baseline is 3.125 ns per
// load, every stage sample 9.375, the penalty 6.25.
TEST_F(ScriptedTsc, LocalScatteredPenaltyIsPerLoadOverTheBaseline) {
  for (const double hz : {2e9, 4e9}) {
    SCOPED_TRACE(hz);
    const PlatformScope scope(Script(hz, 100, 512, 300));
    double lm = -1, sm = -1, lp = -1, sp = -1;
    std::int32_t ls = -1, ss = -1;
    MeasureLocalScatteredPattern(1, 16, 1000, -1, 0, 3, 5.0 * 2e9 / hz, &lm, &sm, &lp, &sp, &ls, &ss);
    const double penalty = 6.25 * 2e9 / hz;
    EXPECT_DOUBLE_EQ(lm, penalty);
    EXPECT_DOUBLE_EQ(sm, penalty);
    EXPECT_DOUBLE_EQ(lp, penalty);
    EXPECT_DOUBLE_EQ(sp, penalty);
    EXPECT_EQ(ls, 8) << "8 KiB window / 16 hops: 8 local samples, all above 5 ns";
    EXPECT_EQ(ss, 1000);
    EXPECT_EQ(reads(), 2 * (256 + 8 + 1000));
  }
}

TEST_F(ScriptedTsc, LocalScatteredPenaltyNeverBelowZeroAndThresholdIsStrict) {
  // The stages are faster than the baseline here: the penalty stops at 0.
  const PlatformScope scope(Script(2e9, 300, 512, 100));
  double lm = -1, sp = -1;
  std::int32_t ls = -1, ss = -1;
  MeasureLocalScatteredPattern(1, 16, 100, -1, 0, 3, 3.125, &lm, nullptr, nullptr, &sp, &ls, &ss);
  EXPECT_EQ(lm, 0.0);
  EXPECT_EQ(sp, 0.0);
  EXPECT_EQ(ls, 0) << "3.125 ns is not above a 3.125 ns threshold";
  EXPECT_EQ(ss, 0);
}

TEST_F(ScriptedTsc, RefreshSamplesAreOneLoadEachInNanoseconds) {
  for (const double hz : {2e9, 4e9}) {
    const PlatformScope scope(Script(hz, 1000, 0, 1000));
    double p999 = 0, max = 0;
    MeasureDramRefreshImpact(1, 1001, -1, 9, &p999, &max);
    EXPECT_DOUBLE_EQ(p999, 1000 * 1e9 / hz);
    EXPECT_DOUBLE_EQ(max, 1000 * 1e9 / hz);
    EXPECT_EQ(reads(), 2002);
  }
}

// One pair of reads around all passes, 2^20 ticks apart at 2^30 Hz: 1/1024 s.
TEST_F(ScriptedTsc, TurnaroundIsBytesReadAndWrittenPerSecondInGiB) {
  struct Case {
    std::int32_t mode, passes;
    double bytes;
  };
  for (const Case c : {Case{0, 1, 2095104}, Case{1, 1, 1571328}, Case{2, 1, 1309440}, Case{-1, 1, 1309440},
                       Case{0, 3, 3 * 2095104.0}}) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", " << c.passes << " passes");
    const PlatformScope scope(Script(1073741824.0, 1 << 20, 0, 1 << 20));
    EXPECT_DOUBLE_EQ(MeasureRwTurnaround(1, c.mode, c.passes, -1), c.bytes * 1024 / 1073741824.0);
    EXPECT_EQ(reads(), 2);
  }
}

// The lone chain's 256 samples (512 reads) at 800 ticks, then the parallel
// samples at 1600: at 2 GHz over 8 hops, 50 ns per lone hop and 1600 x 0.5 /
// (8 x 4) = 25 ns per parallel hop; efficiency 2.
TEST_F(ScriptedTsc, EfficiencyIsTheLoneHopOverTheParallelHop) {
  const PlatformScope scope(Script(2e9, 800, 512, 1600));
  double mean = 0, p50 = 0, p95 = 0, p99 = 0, eff = 0, line = 0;
  MeasureMlpEfficiency(1, 4, 8, 1000, -1, 5, true, &mean, &p50, &p95, &p99, &eff, &line);
  EXPECT_DOUBLE_EQ(mean, 25.0);
  EXPECT_DOUBLE_EQ(p50, 25.0);
  EXPECT_DOUBLE_EQ(p99, 25.0);
  EXPECT_DOUBLE_EQ(eff, 2.0);
  EXPECT_DOUBLE_EQ(line, 1e9 / 25.0 * 64 / 1073741824.0);
  EXPECT_EQ(reads(), 512 + 2000);
}

// Parallel samples of 1, 2, ... 1000 ns per hop (32 x k ticks at 1 GHz over
// 8 hops of 4 chains), listed from the slowest: each percentile is its own
// position in the sorted samples, interpolated: the median at 499.5 (500.5),
// the 95th at 949.05 (950.05), the 99th at 989.01 (990.01).
TEST_F(ScriptedTsc, MlpPercentilesArePositionsInTheSortedSamples) {
  testing::Script<std::uint64_t> ticks;
  std::uint64_t now = 1'000'000;
  const auto interval = [&](std::uint64_t length) {
    ticks.values.push_back(now);
    ticks.values.push_back(now += length);
  };
  for (int s = 0; s < 256; ++s) interval(800);  // the lone chain: 100 ns per hop
  for (std::uint64_t k = 1000; k >= 1; --k) interval(32 * k);
  testing::g_ticks = ticks;
  Script(1e9, 0, 0, 0);
  platform_.readTsc = &testing::ScriptedTickRead;
  const PlatformScope scope(platform_);
  double mean = 0, p50 = 0, p95 = 0, p99 = 0, eff = 0;
  MeasureMlpEfficiency(1, 4, 8, 1000, -1, 5, true, &mean, &p50, &p95, &p99, &eff, nullptr);
  EXPECT_TRUE(testing::g_ticks.Exhausted());
  EXPECT_DOUBLE_EQ(mean, 500.5);
  EXPECT_DOUBLE_EQ(p50, 500.5);
  EXPECT_DOUBLE_EQ(p95, 950.05);
  EXPECT_DOUBLE_EQ(p99, 990.01);
  EXPECT_DOUBLE_EQ(eff, 1.0);
}

TEST_F(ScriptedTsc, EfficiencyStaysWithinOneAndTheChainCount) {
  struct Case {
    std::uint64_t lone, parallel;
    double want;
  };
  for (const Case c : {Case{800, 100, 4.0}, Case{100, 8000, 1.0}}) {
    const PlatformScope scope(Script(2e9, c.lone, 512, c.parallel));
    double eff = 0;
    MeasureMlpEfficiency(1, 4, 8, 1000, -1, 5, false, nullptr, nullptr, nullptr, nullptr, &eff, nullptr);
    EXPECT_DOUBLE_EQ(eff, c.want) << c.lone << " / " << c.parallel;
  }
}

}  // namespace
}  // namespace memprobe
