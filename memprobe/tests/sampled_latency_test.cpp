#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "latency/latency_distribution.h"
#include "latency/latency_histogram.h"
#include "latency/latency_samples.h"

namespace memprobe {
namespace {

constexpr double kUnset = -12345.0;

struct DistributionOut {
  std::vector<std::int32_t> histogram;
  double min = kUnset, max = kUnset, mean = kUnset;
  std::int32_t above = -7;
};

DistributionOut RunDistribution(std::uint64_t mib, std::int32_t hops, std::int32_t samples, std::int32_t bins,
                                double threshold, bool withHistogram = true) {
  DistributionOut out;
  out.histogram.assign(static_cast<std::size_t>(std::max(bins, 1)), -1);
  MeasureLatencyDistribution(mib, hops, samples, -1, 5u, 0.0, 400.0, bins,
                             withHistogram ? out.histogram.data() : nullptr, &out.min, &out.max, &out.mean, &out.above,
                             threshold);
  return out;
}

TEST(MeasureLatencyDistribution, InvalidArgumentsWriteNothing) {
  struct Case {
    const char* what;
    std::uint64_t mib;
    std::int32_t samples, bins;
    bool histogram;
  };
  for (const Case c : {Case{"no bins", 1, 100, 0, true}, Case{"negative bins", 1, 100, -3, true},
                       Case{"no histogram", 1, 100, 10, false}, Case{"no samples", 1, 0, 10, true},
                       Case{"no buffer", 0, 100, 10, true}}) {
    SCOPED_TRACE(c.what);
    const DistributionOut out = RunDistribution(c.mib, 8, c.samples, c.bins, 100.0, c.histogram);
    EXPECT_TRUE(std::all_of(out.histogram.begin(), out.histogram.end(), [](std::int32_t b) { return b == -1; }));
    EXPECT_EQ(out.min, kUnset);
    EXPECT_EQ(out.max, kUnset);
    EXPECT_EQ(out.mean, kUnset);
    EXPECT_EQ(out.above, -7);
  }
}

TEST(MeasureLatencyDistribution, CompletedRunCountsEverySampleOnce) {
  const DistributionOut out = RunDistribution(1, 16, 2000, 40, 0.0);
  EXPECT_EQ(std::accumulate(out.histogram.begin(), out.histogram.end(), 0), 2000);
  EXPECT_GT(out.min, 0.0);
  EXPECT_LE(out.min, out.mean);
  EXPECT_LE(out.mean, out.max);
  EXPECT_EQ(out.above, 2000) << "every sample takes time, so all lie above 0 ns";
  EXPECT_EQ(RunDistribution(1, 16, 500, 40, 1e12).above, 0);
  // hopsPerSample below 1 is one hop per sample.
  const DistributionOut one = RunDistribution(1, 0, 500, 40, 0.0);
  EXPECT_EQ(std::accumulate(one.histogram.begin(), one.histogram.end(), 0), 500);
  EXPECT_GT(one.mean, 0.0);
}

struct HistogramOut {
  double min = kUnset, max = kUnset, stdDev = kUnset, median = kUnset, p95 = kUnset, p99 = kUnset;
  std::int32_t above = -7;
};

TEST(MeasureLatencyHistogram, NothingToMeasureWritesNothing) {
  for (auto [mib, samples] : {std::pair<std::uint64_t, std::int32_t>{0, 100}, {1, 0}, {1, -4}}) {
    HistogramOut o;
    std::vector<double> samplesOut(4, kUnset);
    MeasureLatencyHistogram(mib, 8, samples, -1, 1u, 100.0, samplesOut.data(), &o.min, &o.max, &o.stdDev, &o.above,
                            &o.median, &o.p95, &o.p99);
    for (double v : {o.min, o.max, o.stdDev, o.median, o.p95, o.p99}) EXPECT_EQ(v, kUnset);
    EXPECT_EQ(o.above, -7);
    EXPECT_EQ(samplesOut, std::vector<double>(4, kUnset));
  }
}

TEST(MeasureLatencyHistogram, StatisticsAreThoseOfTheSamplesHandedBack) {
  const std::int32_t n = 3001;
  std::vector<double> samples(n, kUnset);
  HistogramOut o;
  MeasureLatencyHistogram(1, 16, n, -1, 3u, 50.0, samples.data(), &o.min, &o.max, &o.stdDev, &o.above, &o.median,
                          &o.p95, &o.p99);
  EXPECT_EQ(o.min, *std::min_element(samples.begin(), samples.end()));
  EXPECT_EQ(o.max, *std::max_element(samples.begin(), samples.end()));
  EXPECT_EQ(o.above, std::count_if(samples.begin(), samples.end(), [](double v) { return v > 50.0; }));
  const double sum = std::accumulate(samples.begin(), samples.end(), 0.0);
  EXPECT_NEAR(o.stdDev, PopulationStdDev(samples.data(), samples.size(), sum), 1e-9 * o.max);
  std::vector<double> sorted = samples;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(o.median, sorted[1500]);
  EXPECT_EQ(o.p95, sorted[2850]);
  EXPECT_EQ(o.p99, sorted[2970]);

  // Without a caller's array, and with only one percentile asked for.
  double p99 = kUnset, minNs = kUnset;
  MeasureLatencyHistogram(1, 16, 500, -1, 3u, 50.0, nullptr, &minNs, nullptr, nullptr, nullptr, nullptr, nullptr, &p99);
  EXPECT_GT(minNs, 0.0);
  EXPECT_GE(p99, minNs);
}

TEST(MeasureLatencyHistogram, OneSampleIsEveryStatistic) {
  double sample = kUnset;
  HistogramOut o;
  MeasureLatencyHistogram(1, 64, 1, -1, 9u, 0.0, &sample, &o.min, &o.max, &o.stdDev, &o.above, &o.median, &o.p95,
                          &o.p99);
  EXPECT_GT(sample, 0.0);
  for (double v : {o.min, o.max, o.median, o.p95, o.p99}) EXPECT_EQ(v, sample);
  EXPECT_EQ(o.stdDev, 0.0);
  EXPECT_EQ(o.above, 1);
}

TEST(CalibrateStableThreshold, NothingMeasuredIsFiveNanoseconds) {
  EXPECT_EQ(CalibrateStableThreshold(0, 16, -1, 1u), 5.0);
}

}  // namespace
}  // namespace memprobe
