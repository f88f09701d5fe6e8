#include <gtest/gtest.h>

#include "statistics/percentile.h"

namespace memprobe {
namespace {

TEST(InterpolatedPercentile, InterpolatesBetweenNeighbours) {
  const double v[] = {10, 20, 30, 40};
  EXPECT_DOUBLE_EQ(InterpolatedPercentile(v, 4, 0.5), 25.0);
  EXPECT_NEAR(InterpolatedPercentile(v, 4, 0.99), 39.7, 1e-9);
  EXPECT_DOUBLE_EQ(InterpolatedPercentile(v, 4, 0.0), 10.0);
  EXPECT_DOUBLE_EQ(InterpolatedPercentile(v, 4, 1.0), 40.0);
}

TEST(InterpolatedPercentile, SingleAndEmptyArrays) {
  const double one[] = {7.5};
  for (double q : {0.0, 0.5, 0.95, 0.99, 1.0}) EXPECT_DOUBLE_EQ(InterpolatedPercentile(one, 1, q), 7.5);
  EXPECT_DOUBLE_EQ(InterpolatedPercentile(nullptr, 0, 0.5), 0.0);
}

}  // namespace
}  // namespace memprobe
