#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "latency/pingpong_stats.h"

namespace memprobe {
namespace {

TEST(SummariseRoundTrips, SixStatisticsOfUnsortedSamples) {
  std::vector<double> samples{40, 10, 30, 20};
  const PingPongStats s = SummariseRoundTrips(samples);
  EXPECT_DOUBLE_EQ(s.mean, 25);
  EXPECT_DOUBLE_EQ(s.median, 25);
  EXPECT_NEAR(s.p95, 38.5, 1e-9);
  EXPECT_NEAR(s.p99, 39.7, 1e-9);
  EXPECT_DOUBLE_EQ(s.min, 10);
  EXPECT_DOUBLE_EQ(s.max, 40);
}

TEST(SummariseRoundTrips, OneSampleIsEveryStatisticAndNoneAreZeros) {
  std::vector<double> one{73.5};
  const PingPongStats s = SummariseRoundTrips(one);
  for (double v : {s.mean, s.median, s.p95, s.p99, s.min, s.max}) EXPECT_EQ(v, 73.5);

  std::vector<double> none;
  const PingPongStats z = SummariseRoundTrips(none);
  for (double v : {z.mean, z.median, z.p95, z.p99, z.min, z.max}) EXPECT_EQ(v, 0.0);
}

TEST(PercentilesOf, InterpolatesOverSortedSamples) {
  std::vector<double> samples{5, 1, 4, 2, 3};
  const LatencyPercentiles p = PercentilesOf(samples);
  EXPECT_DOUBLE_EQ(p.median, 3);
  EXPECT_NEAR(p.p95, 4.8, 1e-12);
  EXPECT_NEAR(p.p99, 4.96, 1e-12);
  std::vector<double> none;
  const LatencyPercentiles z = PercentilesOf(none);
  EXPECT_EQ(z.median + z.p95 + z.p99, 0.0);
}

TEST(ReserveSamples, ImpossibleRoomRaisesTheLibrarysBadAllocation) {
  EXPECT_GE(ReserveSamples(100).capacity(), 100u);
  try {
    ReserveSamples(~std::size_t{0} / 4);
    FAIL() << "reserved";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
}

}  // namespace
}  // namespace memprobe
