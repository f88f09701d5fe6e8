#include "statistics.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace report {
namespace {

std::vector<double> Range(double from, int count) {
  std::vector<double> v;
  for (int k = 0; k < count; ++k) v.push_back(from + k);
  return v;
}

TEST(Median, MiddleOrMeanOfTheMiddleTwoInAnyOrder) {
  EXPECT_EQ(Median({}), 0);
  EXPECT_EQ(Median({7}), 7);
  EXPECT_EQ(Median({9, 1, 5}), 5);
  EXPECT_EQ(Median({4, 1, 3, 10}), 3.5);
}

// The order statistics of the binomial table for the median at 95 %: n = 6
// and 7 take the extremes, 9 the second from each end, 10 ranks 2 and 9, 20
// ranks 6 and 15; coverage 1 - 2 P(B(n, 1/2) <= k - 1) worked out by hand.
TEST(MedianInterval, OrderStatisticsAndCoverageFromTheBinomialTable) {
  struct Case {
    int n;
    std::size_t lower, upper;
    double coverage;
  } const cases[] = {
      {6, 1, 6, 1 - 2.0 / 64},   {7, 1, 7, 1 - 2.0 / 128},    {8, 1, 8, 1 - 2.0 / 256},
      {9, 2, 8, 1 - 20.0 / 512}, {10, 2, 9, 1 - 22.0 / 1024}, {20, 6, 15, 1 - 2 * 21700.0 / 1048576},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // Rounds 100, 101, ... taken in reverse order: ranks count by size, not by order.
    std::vector<double> rounds = Range(100, c.n);
    std::reverse(rounds.begin(), rounds.end());
    const MedianInterval i = MedianIntervalOf(rounds);
    ASSERT_TRUE(i.available);
    EXPECT_EQ(i.lowerRank, c.lower);
    EXPECT_EQ(i.upperRank, c.upper);
    EXPECT_EQ(i.low, 99 + static_cast<double>(c.lower));
    EXPECT_EQ(i.high, 99 + static_cast<double>(c.upper));
    EXPECT_NEAR(i.coverage, c.coverage, 1e-9);
    EXPECT_GE(i.coverage, 0.95);
    EXPECT_TRUE(i.note.empty());
  }
}

TEST(MedianInterval, TooFewRoundsSaySoAsData) {
  EXPECT_EQ(FewestRoundsForInterval(), 6u);
  EXPECT_EQ(FewestRoundsForInterval(0.90), 5u);  // 2 / 32 <= 0.1
  for (int n : {0, 1, 2, 5}) {
    SCOPED_TRACE(n);
    const MedianInterval i = MedianIntervalOf(Range(10, n));
    EXPECT_FALSE(i.available);
    EXPECT_EQ(i.note, "too few rounds for an interval at 95 % (" + std::to_string(n) + "; at least 6)");
  }
  // At 90 % five rounds give the extremes (coverage 1 - 2 / 32).
  const MedianInterval five = MedianIntervalOf({5, 1, 4, 2, 3}, 0.90);
  ASSERT_TRUE(five.available);
  EXPECT_EQ(five.low, 1);
  EXPECT_EQ(five.high, 5);
  EXPECT_DOUBLE_EQ(five.coverage, 0.9375);
}

// Exact two-sided p of the Mann-Whitney test from the tables of its null
// distribution: completely separated sides give 2 / C(m + n, m).
TEST(MannWhitney, ExactPOfTextbookCases) {
  struct Case {
    const char* what;
    std::vector<double> a, b;
    double u, p;
  } const cases[] = {
      {"3 against 3, apart: the smallest p with three rounds", {1, 2, 3}, {4, 5, 6}, 0, 0.1},
      {"4 against 4, apart", {10, 11, 12, 13}, {1, 2, 3, 4}, 16, 2.0 / 70},
      {"5 against 5, apart", {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, 0, 2.0 / 252},
      // U = 1 with 4 a side: P(U <= 1) = 2 / 70 in the table, two-sided 4 / 70.
      {"4 against 4, one pair crossed", {1, 2, 3, 5}, {4, 6, 7, 8}, 1, 4.0 / 70},
      // U = 2 with 5 a side: P(U <= 2) = 4 / 252, the 5 % critical value.
      {"5 against 5, U = 2", {1, 2, 3, 4, 7}, {5, 6, 8, 9, 10}, 2, 8.0 / 252},
      // Rank sum 9 of 6 ... 15; only sums 10 and 11 (6 of 20 ways) lie nearer the mean of 10.5.
      {"interleaved: no evidence", {1, 3, 5}, {2, 4, 6}, 3, 14.0 / 20},
      {"6 against 4, apart: below 0.01 with fewer than five on one side",
       {1, 2, 3, 4, 5, 6},
       {7, 8, 9, 10},
       0,
       2.0 / 210},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RankTest t = MannWhitney(c.a, c.b);
    EXPECT_TRUE(t.exact);
    EXPECT_DOUBLE_EQ(t.u, c.u);
    EXPECT_NEAR(t.p, c.p, 1e-12);
  }
}

// Ties take midranks, and p comes from the permutation distribution of
// those ranks. a = {1, 2, 2}, b = {2, 3, 4}: midranks 1, 3, 3 against 3, 5,
// 6; of the 20 ways to give three of them to a, 3 reach a rank sum of 7 or
// less and 3 one of 14 or more: p = 6 / 20.
TEST(MannWhitney, TiesByTheExactPermutationDistribution) {
  const RankTest t = MannWhitney({1, 2, 2}, {2, 3, 4});
  EXPECT_TRUE(t.exact);
  EXPECT_DOUBLE_EQ(t.u, 1);
  EXPECT_NEAR(t.p, 0.3, 1e-12);
  // Every round tied: nothing to tell them apart.
  EXPECT_DOUBLE_EQ(MannWhitney({5, 5, 5}, {5, 5, 5}).p, 1);
  EXPECT_DOUBLE_EQ(MannWhitney({}, {1, 2}).p, 1);
}

// More rounds than the exact count handles: the normal approximation,
// z = (|U - mn/2| - 1/2) / sd, worked out by hand for 31 a side.
TEST(MannWhitney, NormalApproximationWithTieCorrectionBeyondTheExactCount) {
  // Apart, no ties: U = 0, sd^2 = 31 * 31 * 63 / 12, z = 480 / 71.03, p = 1.40e-11.
  const RankTest apart = MannWhitney(Range(1, 31), Range(32, 31));
  EXPECT_FALSE(apart.exact);
  EXPECT_NEAR(apart.p, 1.4018e-11, 0.001e-11);
  // 16 zeros and 15 ones against 15 zeros and 16 ones: U = 465, two groups of
  // 31 ties shrink sd^2 to 961 / 12 * (63 - 2 * (31^3 - 31) / (62 * 61)),
  // z = 0.2438, p = 0.8074 (0.833 without the correction).
  std::vector<double> a(16, 0.0), b(15, 0.0);
  a.resize(31, 1.0);
  b.resize(31, 1.0);
  const RankTest tied = MannWhitney(a, b);
  EXPECT_FALSE(tied.exact);
  EXPECT_DOUBLE_EQ(tied.u, 465);
  EXPECT_NEAR(tied.p, 0.80737, 0.00001);
}

TEST(SmallestRankTestP, WhatTheRoundsAllowAtBest) {
  EXPECT_DOUBLE_EQ(SmallestRankTestP(3, 3), 0.1);
  EXPECT_DOUBLE_EQ(SmallestRankTestP(4, 4), 2.0 / 70);
  EXPECT_DOUBLE_EQ(SmallestRankTestP(5, 5), 2.0 / 252);
  EXPECT_DOUBLE_EQ(SmallestRankTestP(2, 2), 1.0 / 3);
  EXPECT_DOUBLE_EQ(SmallestRankTestP(1, 1), 1);
  EXPECT_DOUBLE_EQ(SmallestRankTestP(0, 5), 1);
}

}  // namespace
}  // namespace report
