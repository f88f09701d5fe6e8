// The latency-distribution, bandwidth and bank-thrash exports as the host
// sees them: loaded by name, resolved by name, exceptions through the guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <vector>

#include "library.h"
#include "memprobe.h"
#include "process_threads.h"

namespace {

class BandwidthDll : public ::testing::Test {
 protected:
  probe::Library dll_{L"memprobe.dll"};
};

TEST_F(BandwidthDll, DistributionCountsEverySample) {
  auto measure = dll_.GetGuarded<decltype(MeasureLatencyDistribution)>("MeasureLatencyDistribution");
  std::vector<std::int32_t> bins(50, -1);
  double minNs = 0, maxNs = 0, meanNs = 0;
  std::int32_t above = -1;
  measure(1, 16, 1000, -1, 11, 0.0, 200.0, 50, bins.data(), &minNs, &maxNs, &meanNs, &above, 1e9);
  EXPECT_EQ(std::accumulate(bins.begin(), bins.end(), 0), 1000);
  EXPECT_GT(minNs, 0.0);
  EXPECT_LE(minNs, meanNs);
  EXPECT_LE(meanNs, maxNs);
  EXPECT_EQ(above, 0);
}

TEST_F(BandwidthDll, HistogramHandsBackTheSamplesItSummarises) {
  auto measure = dll_.GetGuarded<decltype(MeasureLatencyHistogram)>("MeasureLatencyHistogram");
  std::vector<double> samples(999, -1.0);
  double minNs = 0, maxNs = 0, sd = -1, median = 0, p95 = 0, p99 = 0;
  std::int32_t above = -1;
  measure(1, 8, 999, -1, 11, 1e9, samples.data(), &minNs, &maxNs, &sd, &above, &median, &p95, &p99);
  std::vector<double> sorted = samples;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_GT(sorted.front(), 0.0);
  EXPECT_EQ(minNs, sorted.front());
  EXPECT_EQ(maxNs, sorted.back());
  EXPECT_EQ(median, sorted[499]);
  EXPECT_EQ(p95, sorted[948]);
  EXPECT_EQ(p99, sorted[988]);  // floor(998 x 0.99)
  EXPECT_GE(sd, 0.0);
  EXPECT_EQ(above, 0);
}

TEST_F(BandwidthDll, StableThresholdIsTheMedianPlusFive) {
  auto calibrate = dll_.GetGuarded<decltype(CalibrateStableThreshold)>("CalibrateStableThreshold");
  EXPECT_EQ(calibrate(0, 1, -1, 1), 5.0);
  EXPECT_GT(calibrate(1, 1, -1, 1), 5.0);
}

TEST_F(BandwidthDll, EveryOptionMeasuresAllThreePhases) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2 here: the export reports zeros";
  auto measure = dll_.GetGuarded<decltype(MeasureMemoryBandwidthEx)>("MeasureMemoryBandwidthEx");
  for (bool nonTemporal : {false, true}) {
    for (bool flush : {false, true}) {
      double read = 0, write = 0, copy = 0;
      measure(1, 2, memprobe::testing::AllowedProcessor(0), flush, nonTemporal, &read, &write, &copy);
      SCOPED_TRACE(::testing::Message() << "non-temporal " << nonTemporal << ", flush " << flush);
      // Positive and finite is what holds on any machine: a processor shared
      // with other work can slow a 1 MiB pass a hundredfold. The units are
      // pinned exactly on a scripted counter.
      for (double v : {read, write, copy}) EXPECT_TRUE(v > 0.0 && std::isfinite(v)) << v;
    }
  }
}

TEST_F(BandwidthDll, BankThrashResultsMultiplyToTheLineSize) {
  auto measure = dll_.GetGuarded<decltype(MeasureBankThrash)>("MeasureBankThrash");
  double gibps = 0, ns = 0;
  measure(1, 1, -1, 5, &gibps, &ns);
  EXPECT_GT(ns, 0.1);
  EXPECT_NEAR(gibps * ns, 64 / 1.073741824, 1e-9);
}

TEST_F(BandwidthDll, BadAllocationCrossesTheBoundary) {
  auto bandwidth = dll_.GetGuarded<decltype(MeasureMemoryBandwidthEx)>("MeasureMemoryBandwidthEx");
  auto thrash = dll_.GetGuarded<decltype(MeasureBankThrash)>("MeasureBankThrash");
  auto distribution = dll_.GetGuarded<decltype(MeasureLatencyDistribution)>("MeasureLatencyDistribution");
  auto histogram = dll_.GetGuarded<decltype(MeasureLatencyHistogram)>("MeasureLatencyHistogram");
  const std::uint64_t huge = ~std::uint64_t{0};
  double a = 0, b = 0, c = 0;
  std::int32_t bins[4] = {};
  EXPECT_THROW(bandwidth(huge, 1, -1, false, false, &a, &b, &c), std::bad_alloc);
  EXPECT_THROW(thrash(huge, 1, -1, 1, &a, &b), std::bad_alloc);
  EXPECT_THROW(distribution(huge, 1, 10, -1, 1, 0, 100, 4, bins, &a, &b, &c, nullptr, 50), std::bad_alloc);
  try {
    histogram(huge, 1, 10, -1, 1, 50, nullptr, &a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
}

}  // namespace
