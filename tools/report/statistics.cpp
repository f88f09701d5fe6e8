#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace report {

namespace {

// P(B(n, 1/2) = j).
double HalfBinomial(std::size_t n, std::size_t j) {
  const double dn = static_cast<double>(n), dj = static_cast<double>(j);
  return std::exp(std::lgamma(dn + 1) - std::lgamma(dj + 1) - std::lgamma(dn - dj + 1) - dn * std::log(2.0));
}

double Choose(std::size_t n, std::size_t k) {
  k = std::min(k, n - k);
  double c = 1;
  for (std::size_t i = 1; i <= k; ++i) c = c * static_cast<double>(n - k + i) / static_cast<double>(i);
  return c;
}

// The pooled rounds' midranks, doubled so that they are whole numbers: a
// group of ties at sorted places i..j (from 0) has the midrank (i + j + 2) / 2.
// Also the tie correction's sum of t^3 - t over the groups.
struct PooledRanks {
  std::vector<long long> doubled;  // a's rounds first, then b's
  double tieSum = 0;
};

PooledRanks Rank(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<std::pair<double, std::size_t>> pooled;
  for (double v : a) pooled.emplace_back(v, pooled.size());
  for (double v : b) pooled.emplace_back(v, pooled.size());
  std::sort(pooled.begin(), pooled.end());
  PooledRanks out;
  out.doubled.assign(pooled.size(), 0);
  for (std::size_t i = 0; i < pooled.size();) {
    std::size_t j = i;
    while (j + 1 < pooled.size() && pooled[j + 1].first == pooled[i].first) ++j;
    for (std::size_t k = i; k <= j; ++k) out.doubled[pooled[k].second] = static_cast<long long>(i + j + 2);
    const double t = static_cast<double>(j - i + 1);
    out.tieSum += t * t * t - t;
    i = j + 1;
  }
  return out;
}

// The exact two-sided p of a's doubled rank sum `observed` among every way
// to give m of the pooled ranks to a, each equally likely.
double ExactP(const std::vector<long long>& doubled, std::size_t m, long long observed) {
  long long total = 0;
  for (long long r : doubled) total += r;
  // ways[k][s]: the subsets of k ranks seen so far whose doubled sum is s.
  std::vector<std::vector<double>> ways(m + 1, std::vector<double>(static_cast<std::size_t>(total) + 1, 0));
  ways[0][0] = 1;
  for (long long r : doubled) {
    for (std::size_t k = m; k >= 1; --k) {
      for (long long s = total; s >= r; --s) {
        ways[k][static_cast<std::size_t>(s)] += ways[k - 1][static_cast<std::size_t>(s - r)];
      }
    }
  }
  const long long mean = static_cast<long long>(m) * static_cast<long long>(doubled.size() + 1);
  const long long distance = std::llabs(observed - mean);
  double extreme = 0, all = 0;
  for (long long s = 0; s <= total; ++s) {
    const double w = ways[m][static_cast<std::size_t>(s)];
    all += w;
    if (std::llabs(s - mean) >= distance) extreme += w;
  }
  return std::min(1.0, extreme / all);
}

}  // namespace

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

MedianInterval MedianIntervalOf(const std::vector<double>& values, double level) {
  MedianInterval out;
  out.level = level;
  const std::size_t n = values.size();
  // The largest k with 2 P(B <= k - 1) <= 1 - level.
  std::size_t k = 0;
  double below = 0;  // P(B <= k - 1) for the k tried next
  for (std::size_t next = 1; 2 * next <= n + 1; ++next) {
    below += HalfBinomial(n, next - 1);
    if (2 * below > 1 - level + 1e-12) break;
    k = next;
    out.coverage = 1 - 2 * below;
  }
  if (k == 0) {
    char note[128];
    std::snprintf(note, sizeof note, "too few rounds for an interval at %.0f %% (%zu; at least %zu)", level * 100, n,
                  FewestRoundsForInterval(level));
    out.note = note;
    out.coverage = 0;
    return out;
  }
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  out.available = true;
  out.lowerRank = k;
  out.upperRank = n + 1 - k;
  out.low = sorted[k - 1];
  out.high = sorted[n - k];
  return out;
}

std::size_t FewestRoundsForInterval(double level) {
  // 2 P(B(n, 1/2) = 0) = 2^(1 - n) must be at most 1 - level.
  std::size_t n = 1;
  while (std::ldexp(1.0, 1 - static_cast<int>(n)) > 1 - level + 1e-12) ++n;
  return n;
}

RankTest MannWhitney(const std::vector<double>& a, const std::vector<double>& b) {
  RankTest out;
  if (a.empty() || b.empty()) return out;
  const PooledRanks ranks = Rank(a, b);
  const double m = static_cast<double>(a.size()), n = static_cast<double>(b.size()), total = m + n;
  long long sumA = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sumA += ranks.doubled[i];
  out.u = static_cast<double>(sumA) / 2 - m * (m + 1) / 2;
  if (a.size() + b.size() <= kExactRankTestRounds) {
    out.p = ExactP(ranks.doubled, a.size(), sumA);
    return out;
  }
  out.exact = false;
  const double variance = m * n / 12 * ((total + 1) - ranks.tieSum / (total * (total - 1)));
  if (variance <= 0) return out;  // every round tied: no evidence of a difference
  const double z = std::max(0.0, std::fabs(out.u - m * n / 2) - 0.5) / std::sqrt(variance);
  out.p = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
  return out;
}

double SmallestRankTestP(std::size_t m, std::size_t n) {
  if (m == 0 || n == 0) return 1;
  return std::min(1.0, 2 / Choose(m + n, m));
}

}  // namespace report
