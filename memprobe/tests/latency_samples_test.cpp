#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "latency/latency_samples.h"
#include "latency/latency_sampling.h"
#include "memory/aligned_buffer.h"
#include "scripted_ticks.h"

namespace memprobe {
namespace {

using testing::IntervalScript;

struct BinCase {
  double minNs, maxNs;
  std::int32_t bins;
  double value;
  std::int32_t expected;
};

TEST(LatencyBins, EdgesAndClamping) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const BinCase c : {
           // A range of 1 ns or less is 100 ns: ten 10 ns bins from 0.
           BinCase{0, 1, 10, 15.0, 1},
           BinCase{0, 1, 10, 9.999, 0},
           BinCase{0, 1, 10, 99.9, 9},
           BinCase{10, 10.5, 4, 60.0, 2},
           // 50-150 ns in 1 ns bins: below the first bin in bin 0, from the end on in the last.
           BinCase{50, 150, 100, 30.0, 0},
           BinCase{50, 150, 100, 50.0, 0},
           BinCase{50, 150, 100, 99.5, 49},
           BinCase{50, 150, 100, 149.9, 99},
           BinCase{50, 150, 100, 150.0, 99},
           BinCase{50, 150, 100, 200.0, 99},
           // Beyond what an int holds, and not a number.
           BinCase{50, 150, 100, 1e300, 99},
           BinCase{50, 150, 100, nan, 0},
           BinCase{50, 150, 100, -1e300, 0},
       }) {
    SCOPED_TRACE(::testing::Message() << c.minNs << ".." << c.maxNs << " in " << c.bins << ", value " << c.value);
    EXPECT_EQ(BinIndex(MakeLatencyBins(c.minNs, c.maxNs, c.bins), c.value), c.expected);
  }
}

TEST(SelectPercentile, RankBySelectionWithoutInterpolation) {
  struct Case {
    double q, expected;
  };
  for (const Case c :
       {Case{0.5, 20}, Case{0.95, 30}, Case{0.99, 30}, Case{0.0, 10}, Case{1.0, 40}, Case{7.0, 40}, Case{-1.0, 10}}) {
    std::vector<double> values{30, 10, 40, 20};
    EXPECT_EQ(SelectPercentile(values.data(), values.size(), c.q), c.expected) << "q " << c.q;
  }
  double one = 7.25;
  for (double q : {0.0, 0.5, 0.99}) EXPECT_EQ(SelectPercentile(&one, 1, q), 7.25);
  EXPECT_EQ(SelectPercentile(nullptr, 0, 0.5), 0.0);
}

TEST(PopulationStdDev, DividesByTheCount) {
  const std::vector<double> values{2, 4, 4, 4, 5, 5, 7, 9};
  EXPECT_DOUBLE_EQ(PopulationStdDev(values.data(), values.size(), 40.0), 2.0);
  const double one = 3.5;
  EXPECT_EQ(PopulationStdDev(&one, 1, one), 0.0);
}

// A closed chain of 16 nodes and a scripted counter: at 2 GHz and 4 hops per
// sample, a sample of d ticks is d / 8 ns per hop.
class ScriptedSampling : public ::testing::Test {
 protected:
  ScriptedSampling() : buffer_(16), start_(BuildPointerChain(buffer_.nodes(), 16, true, 99u)) {}

  static constexpr double kHz = 2e9;
  static constexpr std::int32_t kHops = 4;
  // ns per hop of each sample, and the ticks that give it.
  const std::vector<double> values_{30.0, 99.5, 200.0, 150.0, 50.0, 151.0};
  std::vector<std::uint64_t> Ticks() const {
    std::vector<std::uint64_t> ticks;
    for (double v : values_) ticks.push_back(static_cast<std::uint64_t>(v * 8));
    return ticks;
  }
  SamplingPlan Plan() const { return {kHops, static_cast<std::int32_t>(values_.size()), kHz, 150.0}; }

  NodeBuffer buffer_;
  const ChainNode* start_;
};

TEST_F(ScriptedSampling, BinsExactNanosecondsPerHop) {
  // Starts just below the counter's wrap: the differences are taken unsigned.
  auto script = IntervalScript<std::uint64_t>(~std::uint64_t{0} - 500, Ticks(), 1);
  std::vector<std::int32_t> histogram(100, 0);
  RunningStats stats;
  const ChainNode* end = SampleIntoBins(testing::ScriptedTicks{&script}, start_, Plan(), MakeLatencyBins(50, 150, 100),
                                        histogram.data(), stats);
  EXPECT_TRUE(script.Exhausted());

  std::vector<std::int32_t> expected(100, 0);
  expected[0] = 2;   // 30, 50
  expected[49] = 1;  // 99.5
  expected[99] = 3;  // 150, 151, 200
  EXPECT_EQ(histogram, expected);
  EXPECT_EQ(std::accumulate(histogram.begin(), histogram.end(), 0), 6);
  EXPECT_EQ(stats.above, 2) << "150 equals the threshold and is not above it";
  EXPECT_EQ(stats.min, 30.0);
  EXPECT_EQ(stats.max, 200.0);
  EXPECT_EQ(stats.sum, 680.5);
  EXPECT_EQ(end, Hop(start_, 6 * kHops)) << "the walk goes on from sample to sample";
}

TEST_F(ScriptedSampling, KeepsEverySampleInMeasurementOrder) {
  auto script = IntervalScript<std::uint64_t>(1000, Ticks(), 1);
  std::vector<double> out(values_.size(), -1.0);
  RunningStats stats;
  SampleIntoArray(testing::ScriptedTicks{&script}, start_, Plan(), out.data(), stats);
  EXPECT_EQ(out, values_);
  EXPECT_EQ(stats.above, 2);
  EXPECT_EQ(stats.min, 30.0);
  EXPECT_EQ(stats.max, 200.0);

  // Twice the frequency, the same ticks: half the nanoseconds.
  auto again = IntervalScript<std::uint64_t>(1000, Ticks(), 1);
  SamplingPlan faster = Plan();
  faster.tscHz = 2 * kHz;
  RunningStats halved;
  SampleIntoArray(testing::ScriptedTicks{&again}, start_, faster, out.data(), halved);
  EXPECT_EQ(out[2], 100.0);
  EXPECT_EQ(halved.max, 100.0);
}

TEST(HopsPerSample, BelowOneIsOne) {
  EXPECT_EQ(HopsPerSample(0), 1);
  EXPECT_EQ(HopsPerSample(-7), 1);
  EXPECT_EQ(HopsPerSample(1000), 1000);
}

}  // namespace
}  // namespace memprobe
