/*
 * Checks the figures that two reports can share by definition: a histogram on a fixed grid of
 * bins, and the round trips of each core pair. The histogram tests follow one path, from the edges
 * to the figures built on them and then to a round of fine counts merged into those figures.
 * Expected values are worked out by hand.
 */
#include "comparable_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace report {
namespace {

TEST(HistogramGrid, TenLogarithmicBinsPerDecadeOnQuarterNanoseconds) {
  const std::vector<double> edges = HistogramGridEdges();
  // Four decades of ten bins, from 1 to 10000 ns, have 41 edges. For k = 8, 10^0.8 = 6.31 rounds
  // to 6.25.
  ASSERT_EQ(edges.size(), 41u);
  // 10^(k/10) rounded to 0.25 ns, by hand.
  const double first[] = {1,    1.25,  1.5, 2,  2.5,  3.25,  4,  5,  6.25, 8,  10,
                          12.5, 15.75, 20,  25, 31.5, 39.75, 50, 63, 79.5, 100};
  for (std::size_t k = 0; k < std::size(first); ++k) EXPECT_EQ(edges[k], first[k]) << k;
  EXPECT_EQ(edges[39], 7943.25);
  EXPECT_EQ(edges[40], 10000);
  for (std::size_t k = 1; k < edges.size(); ++k) EXPECT_LT(edges[k - 1], edges[k]);
}

TEST(HistogramGrid, FiguresDefinedByTheirEdgesOnly) {
  const std::vector<Figure> grid = HistogramGridFigures({{"cpu", "3"}});
  ASSERT_EQ(grid.size(), 40u);
  EXPECT_EQ(grid[0].id, "distribution/bin0");
  EXPECT_EQ(grid[0].label, "under 1.25 ns (open)");
  EXPECT_EQ(grid[0].openEnded, "below");
  EXPECT_EQ(grid[0].defines, (Definition{{"cpu", "3"}, {"fromNs", "-inf"}, {"toNs", "1.25"}}));
  EXPECT_EQ(grid[19].label, "79.5-100 ns");
  EXPECT_EQ(grid[19].defines, (Definition{{"cpu", "3"}, {"fromNs", "79.5"}, {"toNs", "100"}}));
  // x is the geometric mean of the edges, about 89.2, which is the bin's middle on a log axis.
  EXPECT_DOUBLE_EQ(grid[19].x, std::sqrt(79.5 * 100));
  EXPECT_EQ(grid[39].label, "7943.25 ns and over (open)");
  EXPECT_EQ(grid[39].openEnded, "above");
  EXPECT_EQ(grid[39].defines.back(), (std::pair<std::string, std::string>{"toNs", "inf"}));
}

TEST(HistogramGrid, ARoundMergesTheFineBinsIntoTheGrid) {
  std::vector<Figure> grid = HistogramGridFigures({});
  std::vector<std::int32_t> fine(40000, 0);
  // The fine bins are 0.25 ns wide, 40000 of them for 0 to 10000 ns, so 79.5 ns is index 318.
  auto at = [&](double ns) -> std::int32_t& { return fine[static_cast<std::size_t>(ns * 4)]; };
  at(0.1) = 3;      // below 1 ns: the first bin
  at(1.2) = 5;      // [1, 1.25): the first bin
  at(79.4) = 2;     // [63, 79.5)
  at(79.5) = 7;     // [79.5, 100): an edge belongs to the bin above it
  at(7943.0) = 1;   // [6309.5, 7943.25)
  at(7943.25) = 6;  // the last bin
  fine.back() = 4;  // at or beyond 10 us: the last bin too
  AddHistogramRound(grid, fine);
  std::vector<double> counts;
  for (const Figure& f : grid) counts.push_back(f.repetitions.at(0));
  std::vector<double> expected(40, 0);
  expected[0] = 8;
  expected[18] = 2;
  expected[19] = 7;
  expected[38] = 1;
  expected[39] = 10;
  EXPECT_EQ(counts, expected);
  // A count of 7 moves by about its root: three times that share.
  EXPECT_DOUBLE_EQ(grid[19].threshold, 3 / std::sqrt(7.0));
  // Bin 1 counted nothing, so 3 over the root of its count has no finite value and kTailThreshold
  // applies.
  EXPECT_DOUBLE_EQ(grid[1].threshold, kTailThreshold);
  EXPECT_THROW(AddHistogramRound(grid, std::vector<std::int32_t>(40)), std::invalid_argument);
}

TEST(CorePairFigures, EveryPairByItsCoresBothDirectionsAveragedPerRound) {
  // Cores 0, 2, 4; row = initiator.
  const std::vector<std::vector<double>> rounds = {{0, 10, 50, 12, 0, 52, 48, 54, 0},
                                                   {0, 11, 60, 13, 0, 62, 58, 64, 0}};
  // Each pair averages its two mirrored cells: 0-2 is (10 + 12) / 2 = 11 in the first round and
  // (11 + 13) / 2 = 12 in the second.
  const std::vector<Figure> pairs = CorePairFigures({"0", "2", "4"}, rounds);
  ASSERT_EQ(pairs.size(), 3u);
  struct Row {
    const char* id;
    const char* pair;
    std::vector<double> rounds;
  } const rows[] = {
      {"c2c/pair/0-2", "0-2", {11, 12}}, {"c2c/pair/0-4", "0-4", {49, 59}}, {"c2c/pair/2-4", "2-4", {53, 63}}};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(pairs[k].id, rows[k].id);
    EXPECT_EQ(pairs[k].defines, (Definition{{"pair", rows[k].pair}}));
    EXPECT_EQ(pairs[k].repetitions, rows[k].rounds);
    EXPECT_EQ(pairs[k].better, Better::kLower);
  }
  EXPECT_THROW(CorePairFigures({"0", "2"}, {{1, 2, 3}}), std::invalid_argument);
}

}  // namespace
}  // namespace report
