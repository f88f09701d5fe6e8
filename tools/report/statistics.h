#pragma once
// Distribution-free statistics of a figure's rounds: the median, a
// confidence interval for it from order statistics, and the Mann-Whitney
// rank test between the rounds of two reports. Portable.
#include <cstddef>
#include <string>
#include <vector>

namespace report {

// The median of `values` (the mean of the middle two for an even count); 0
// for none.
double Median(std::vector<double> values);

// The confidence level of every interval the report states.
constexpr double kIntervalLevel = 0.95;

// A confidence interval for the median from the sorted rounds x(1) <= ... <=
// x(n): [x(k), x(n+1-k)] with the largest k for which the binomial chance of
// fewer than k rounds below the median, 2 P(B(n, 1/2) <= k - 1), is at most
// 1 - level. Its coverage 1 - 2 P(B(n, 1/2) <= k - 1) is at least the
// level. Below the fewest rounds that give such an interval (6 at 95 %),
// `available` is false and `note` says so.
struct MedianInterval {
  bool available = false;
  double level = kIntervalLevel;
  double low = 0, high = 0;
  std::size_t lowerRank = 0, upperRank = 0;  // k and n + 1 - k, counted from 1
  double coverage = 0;                       // the interval's exact coverage
  std::string note;                          // why there is none; empty when available
};
MedianInterval MedianIntervalOf(const std::vector<double>& values, double level = kIntervalLevel);

// The fewest rounds for which MedianIntervalOf gives an interval at `level`.
std::size_t FewestRoundsForInterval(double level = kIntervalLevel);

// Two-sided Mann-Whitney U test of whether two sets of rounds come from one
// distribution. U counts the pairs (a, b) with a > b, ties counting a half.
// p is exact, from the permutation distribution of the rank sum with
// midranks for ties (by counting, so ties are taken into account exactly),
// while both sides hold at most kExactRankTestRounds rounds together; beyond
// that, the normal approximation with the tie correction of the variance and
// a continuity correction of 1/2. Two-sided: the chance of a rank sum at
// least as far from its mean as the one observed. p = 1 when a side is
// empty.
struct RankTest {
  double u = 0;
  double p = 1;
  bool exact = true;
};
constexpr std::size_t kExactRankTestRounds = 60;
RankTest MannWhitney(const std::vector<double>& a, const std::vector<double>& b);

// The smallest two-sided p the test can give with m and n rounds: both
// sides apart and untied, 2 / C(m + n, m) (1 for an empty side). A
// significance below it cannot be reached with so few rounds.
double SmallestRankTestP(std::size_t m, std::size_t n);

}  // namespace report
