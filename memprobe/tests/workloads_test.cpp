// The single-threaded workload probes on the real machine: what must hold of
// any run, what null pointers and empty requests leave, and allocation
// failures with the thread's placement restored.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "workloads/workload_probes.h"
#include "process_threads.h"

namespace memprobe {
namespace {

using testing::CurrentThreadAffinity;

// The processor the measurements pin to: one this process may use (a
// container or taskset may leave it without processor 0).
const std::int32_t kCpu = testing::AllowedProcessor(0);

constexpr double kUnset = -7.25;
constexpr std::int32_t kUnsetCount = -3;

struct LocalScatteredOut {
  double localMedian = kUnset, scatteredMedian = kUnset, localP99 = kUnset, scatteredP99 = kUnset;
  std::int32_t localSlow = kUnsetCount, scatteredSlow = kUnsetCount;
};

void RunLocalScattered(std::uint64_t mib, std::int32_t hops, std::int32_t samples, std::uint64_t window,
                       double threshold, LocalScatteredOut& o) {
  MeasureLocalScatteredPattern(mib, hops, samples, kCpu, window, 5, threshold, &o.localMedian, &o.scatteredMedian,
                               &o.localP99, &o.scatteredP99, &o.localSlow, &o.scatteredSlow);
}

TEST(LocalScattered, PenaltiesAreOrderedAndNeverNegative) {
  LocalScatteredOut o;
  RunLocalScattered(16, 16, 1000, 0, 0.0, o);
  EXPECT_GE(o.localMedian, 0.0);
  EXPECT_GE(o.localP99, o.localMedian);
  EXPECT_GE(o.scatteredP99, o.scatteredMedian);
  EXPECT_GT(o.scatteredMedian, 0.0) << "loads from flushed memory cost more than an L1 walk";
  // Every sample is above 0 ns: the local stage is capped at 128 / 16 = 8.
  EXPECT_EQ(o.localSlow, 8);
  EXPECT_EQ(o.scatteredSlow, 1000);
}

TEST(LocalScattered, ThresholdCountsOnlySlowerSamples) {
  LocalScatteredOut o;
  RunLocalScattered(4, 16, 200, 0, std::numeric_limits<double>::infinity(), o);
  EXPECT_EQ(o.localSlow, 0);
  EXPECT_EQ(o.scatteredSlow, 0);
}

TEST(LocalScattered, NothingWrittenWithoutSizeOrSamplesZerosWithoutHops) {
  LocalScatteredOut none;
  RunLocalScattered(0, 16, 100, 0, 0.0, none);
  RunLocalScattered(1, 16, 0, 0, 0.0, none);
  EXPECT_EQ(none.localMedian, kUnset);
  EXPECT_EQ(none.scatteredSlow, kUnsetCount);

  LocalScatteredOut zeros;
  RunLocalScattered(1, 0, 100, 0, 0.0, zeros);
  for (double v : {zeros.localMedian, zeros.scatteredMedian, zeros.localP99, zeros.scatteredP99}) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(zeros.localSlow, 0);
  EXPECT_EQ(zeros.scatteredSlow, 0);

  // All results null: still measures (and must not write anywhere).
  MeasureLocalScatteredPattern(1, 16, 50, kCpu, 100, 0, 1.0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST(RefreshImpact, TailOfRealLoads) {
  double p999 = kUnset, max = kUnset;
  MeasureDramRefreshImpact(16, 5000, kCpu, 3, &p999, &max);
  EXPECT_GT(p999, 0.0);
  EXPECT_GE(max, p999);

  MeasureDramRefreshImpact(16, 1, kCpu, 3, &p999, &max);
  EXPECT_EQ(p999, max) << "one sample is its own tail";
}

TEST(RefreshImpact, NullPointerWritesNothingEmptyRequestsGiveZero) {
  double p999 = kUnset, max = kUnset;
  MeasureDramRefreshImpact(1, 100, kCpu, 3, &p999, nullptr);
  MeasureDramRefreshImpact(1, 100, kCpu, 3, nullptr, &max);
  EXPECT_EQ(p999, kUnset);
  EXPECT_EQ(max, kUnset);
  MeasureDramRefreshImpact(0, 100, kCpu, 3, &p999, &max);
  EXPECT_EQ(p999, 0.0);
  max = kUnset;
  MeasureDramRefreshImpact(1, 0, kCpu, 3, &p999, &max);
  EXPECT_EQ(max, 0.0);
}

TEST(RwTurnaround, EveryModeMovesDataAndEmptyRequestsGiveZero) {
  for (const std::int32_t mode : {0, 1, 2, 7, -1}) {
    const double gibps = MeasureRwTurnaround(8, mode, 2, kCpu);
    EXPECT_GT(gibps, 0.01) << "mode " << mode;
    EXPECT_LT(gibps, 10000.0) << "mode " << mode;
  }
  EXPECT_EQ(MeasureRwTurnaround(0, 0, 2, kCpu), 0.0);
  EXPECT_EQ(MeasureRwTurnaround(1, 0, 0, kCpu), 0.0);
  EXPECT_EQ(MeasureRwTurnaround(1, 0, -1, kCpu), 0.0);
}

struct MlpOut {
  double mean = kUnset, p50 = kUnset, p95 = kUnset, p99 = kUnset, efficiency = kUnset, line = kUnset;
};

TEST(MlpEfficiency, FiguresHoldTogether) {
  for (const bool warm : {false, true}) {
    SCOPED_TRACE(warm ? "warm" : "cold");
    MlpOut o;
    MeasureMlpEfficiency(16, 4, 16, 1000, kCpu, 11, warm, &o.mean, &o.p50, &o.p95, &o.p99, &o.efficiency, &o.line);
    EXPECT_GT(o.mean, 0.0);
    EXPECT_LE(o.p50, o.p95);
    EXPECT_LE(o.p95, o.p99);
    EXPECT_GE(o.efficiency, 1.0);
    EXPECT_LE(o.efficiency, 4.0);
    EXPECT_DOUBLE_EQ(o.line, 1e9 / o.mean * 64 / 1073741824.0);
  }
}

TEST(MlpEfficiency, NullPointersSkipOnlyTheirResults) {
  MlpOut o;
  MeasureMlpEfficiency(1, 2, 8, 1000, kCpu, 11, true, nullptr, &o.p50, nullptr, &o.p99, nullptr, &o.line);
  EXPECT_GT(o.p50, 0.0);
  EXPECT_GT(o.line, 0.0);
  EXPECT_EQ(o.mean, kUnset);
  EXPECT_EQ(o.efficiency, kUnset);

  MlpOut zeros;
  MeasureMlpEfficiency(0, 2, 8, 1000, kCpu, 11, true, &zeros.mean, &zeros.p50, &zeros.p95, &zeros.p99,
                       &zeros.efficiency, &zeros.line);
  EXPECT_EQ(zeros.mean, 0.0);
  EXPECT_EQ(zeros.line, 0.0);
  zeros.efficiency = kUnset;
  MeasureMlpEfficiency(1, 2, 8, 0, kCpu, 11, true, nullptr, nullptr, nullptr, nullptr, &zeros.efficiency, nullptr);
  EXPECT_EQ(zeros.efficiency, 0.0);
}

// Each probe raises the library's allocation failure for an impossible size,
// with the thread's priority and affinity back as they were.
TEST(WorkloadProbes, ImpossibleSizesRaiseBadAllocationWithPlacementRestored) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
  const DWORD_PTR affinity = CurrentThreadAffinity();
  double a = 0, b = 0;
  const auto expectBadAllocation = [&](const char* what, auto call) {
    try {
      call();
      ADD_FAILURE() << what << " measured";
    } catch (const std::bad_alloc& e) {
      EXPECT_STREQ(e.what(), "bad allocation") << what;
    }
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL) << what;
    EXPECT_EQ(CurrentThreadAffinity(), affinity) << what;
  };
  for (const std::uint64_t mib : {std::uint64_t{1} << 20, std::uint64_t{1} << 44, ~std::uint64_t{0}}) {
    SCOPED_TRACE(mib);
    expectBadAllocation("local/scattered", [&] {
      MeasureLocalScatteredPattern(mib, 16, 10, kCpu, 0, 1, 0.0, &a, &b, nullptr, nullptr, nullptr, nullptr);
    });
    expectBadAllocation("refresh", [&] { MeasureDramRefreshImpact(mib, 10, kCpu, 1, &a, &b); });
    expectBadAllocation("turnaround", [&] { MeasureRwTurnaround(mib, 0, 1, kCpu); });
    expectBadAllocation("efficiency", [&] {
      MeasureMlpEfficiency(mib, 4, 8, 1000, kCpu, 1, true, &a, nullptr, nullptr, nullptr, nullptr, nullptr);
    });
  }
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

TEST(RefreshImpact, NegativeSampleCountIsALengthError) {
  double p999 = 0, max = 0;
  try {
    MeasureDramRefreshImpact(1, -1, kCpu, 3, &p999, &max);
    ADD_FAILURE() << "measured";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "vector too long");
  }
}

}  // namespace
}  // namespace memprobe
