#include <gtest/gtest.h>

#include <algorithm>
#include <iomanip>
#include <random>
#include <vector>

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

// Samples for which v[i] * (1 - f) + v[i + 1] * f lands one unit in the last
// place above v[i + 1]: a percentile must stay within its pair of order
// statistics and must not fall as q grows.
TEST(InterpolatedPercentile, NeverAboveTheNextSampleNorAHigherPercentile) {
  struct Case {
    std::vector<double> sorted;
    double q;
  };
  const std::vector<Case> cases = {
      {{79.7146658852899, 79.7146658852899}, 0.95},             // the product form gives 79.71466588528992
      {std::vector<double>(10, 58.53919769408831), 0.95},       // ... 58.539197694088315
      {std::vector<double>(10, 14.5330419056602), 0.99},        // ... 14.533041905660202
      {std::vector<double>(100, 99.48713673202452), 0.999},     // ... 99.48713673202454
      {std::vector<double>(1000, 45.04056468385951), 0.95},     // ... 45.040564683859515
      {{30.0, 30.045090469973719, 30.045090469973719}, 0.999},  // a largest sample repeated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::setprecision(17) << c.sorted.back() << " x" << c.sorted.size()
                                    << " q=" << c.q);
    const double p = InterpolatedPercentile(c.sorted.data(), c.sorted.size(), c.q);
    const std::size_t i = static_cast<std::size_t>(static_cast<double>(c.sorted.size() - 1) * c.q);
    EXPECT_GE(p, c.sorted[i]);
    EXPECT_LE(p, c.sorted[i + 1]);
    EXPECT_LE(p, InterpolatedPercentile(c.sorted.data(), c.sorted.size(), 1.0));
  }
}

// Many sample sets of equal and nearly equal values, q on a fine grid: the
// percentile never falls as q grows and never passes the largest sample.
TEST(InterpolatedPercentile, MonotoneInQOverManySampleSets) {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> base(1.0, 100.0), jitter(0.0, 1e-12), coin(0.0, 1.0);
  std::vector<double> qs = {0.5, 0.95, 0.99, 0.999};
  for (int k = 0; k <= 1000; ++k) qs.push_back(k / 1000.0);
  std::sort(qs.begin(), qs.end());
  int falls = 0, above = 0;
  for (int set = 0; set < 2000; ++set) {
    const std::size_t n = std::size_t{2} << (set % 10);
    const double x = base(random);
    std::vector<double> v(n);
    for (double& s : v) s = coin(random) < 0.7 ? x : x + jitter(random);
    std::sort(v.begin(), v.end());
    double previous = v.front();
    for (double q : qs) {
      const double p = InterpolatedPercentile(v.data(), n, q);
      falls += p < previous;
      above += p > v.back();
      previous = p;
    }
  }
  EXPECT_EQ(falls, 0);
  EXPECT_EQ(above, 0);
}

}  // namespace
}  // namespace memprobe
