/*
 * Checks how the headline items are picked from a whole report: which figure each one rests on,
 * its value, its verdict and its wording. One synthetic report is built by a helper, and tests
 * that need another situation alter their own copy before asking for the headline. Items come back
 * in a fixed order, so the tests address them by index, and a missing measurement still yields an
 * item that carries its reason. The rule that finds where more parallel chains stop paying off is
 * tested on plain vectors as well.
 */
#include <gtest/gtest.h>

#include "headline.h"

namespace report {
namespace {

// L1 48 KiB, L2 1 MiB, L3 32 MiB; a ladder from 1 MiB to 256 MiB.
Report Machine() {
  // L1 appears twice, as data and as instruction cache; the expected text names 48 KiB, so the
  // data cache is the one that counts. Later tests reach sections by position: 0 is the ladder, 1
  // the bandwidth bars.
  Report r;
  r.machine.caches = {{.level = 1, .type = "data", .sizeBytes = 48 << 10, .lineBytes = 64, .instances = 8},
                      {.level = 1, .type = "instruction", .sizeBytes = 32 << 10, .lineBytes = 64, .instances = 8},
                      {.level = 2, .type = "unified", .sizeBytes = 1 << 20, .lineBytes = 64, .instances = 8},
                      {.level = 3, .type = "unified", .sizeBytes = 32 << 20, .lineBytes = 64, .instances = 1}};
  Section ladder{.id = "latency", .chart = Chart::kLadder};
  for (double mib : {1, 2, 4, 8, 16, 32, 64, 128, 256}) {
    // Two rounds of mib and 1.01 * mib have a median of 1.005 * mib, so the latency expected for 4
    // MiB is 4.02 ns.
    ladder.figures.push_back({.id = "latency/" + std::to_string(static_cast<int>(mib)) + "MiB",
                              .label = std::to_string(static_cast<int>(mib)) + " MiB",
                              .unit = "ns",
                              .better = Better::kLower,
                              .x = mib,
                              .repetitions = {mib, mib * 1.01}});
  }
  // The median becomes 250 and the rounds lie 100 apart, 40 % of it, which turns the DRAM item's
  // verdict to noisy.
  ladder.figures.back().repetitions = {200, 300};  // noisy
  r.sections.push_back(ladder);
  Section bw{.id = "bandwidth", .chart = Chart::kBars};
  bw.figures.push_back(
      {.id = "bandwidth/read", .label = "read", .unit = "GiB/s", .better = Better::kHigher, .repetitions = {20, 20}});
  r.sections.push_back(bw);
  Section c2c{.id = "c2c", .chart = Chart::kHeatmap, .matrixUnit = "ns"};
  c2c.figures = {
      {.id = "c2c/nearest", .label = "nearest pair", .unit = "ns", .better = Better::kLower, .repetitions = {90, 91}},
      {.id = "c2c/farthest",
       .label = "farthest pair",
       .unit = "ns",
       .better = Better::kLower,
       .repetitions = {450, 452}}};
  r.sections.push_back(c2c);
  // These figures supply the processor pair, not the value: the headline shows 90.5 ns from
  // c2c/nearest, not 40, but takes "0-2" from the pair definition here.
  Section pairs{.id = "pairs", .chart = Chart::kBars};
  pairs.figures = {{.id = "pairs/nearestMedianNs",
                    .unit = "ns",
                    .better = Better::kLower,
                    .repetitions = {40},
                    .defines = {{"pair", "0-2"}}},
                   {.id = "pairs/farthestMedianNs",
                    .unit = "ns",
                    .better = Better::kLower,
                    .repetitions = {230},
                    .defines = {{"pair", "3-9"}}}};
  r.sections.push_back(pairs);
  Section mlp{.id = "mlp", .chart = Chart::kCurve};
  // Efficiency grows almost with the chain count up to 8 chains, where it is 7. The headline
  // item's value is the count 8 at which it flattens, not the figure's own 7.
  const double efficiency[] = {1, 2, 3.8, 7, 8, 8.2, 8.3, 8.3};
  const double chains[] = {1, 2, 4, 8, 12, 16, 24, 32};
  for (int k = 0; k < 8; ++k)
    mlp.figures.push_back({.id = "mlp/efficiency" + std::to_string(static_cast<int>(chains[k])),
                           .unit = "x",
                           .better = Better::kHigher,
                           .x = chains[k],
                           .repetitions = {efficiency[k]}});
  r.sections.push_back(mlp);
  return r;
}

TEST(Headline, EachItemFromItsFigureWithTheFiguresVerdict) {
  struct Row {
    const char* name;
    const char* figure;
    bool available;
    double value;
    const char* verdict;
    const char* text;
  } const expected[] = {
      {"L1 latency", "", false, 0, "", "not measured: no working set of the ladder lies inside L1 (48 KiB)"},
      {"L2 latency (1 MiB)", "latency/1MiB", true, 1.005, "stable", "1 ns at 1 MiB"},
      // Inside L3 (1 MiB ... 32 MiB), at or below its middle on a log scale (5.7 MiB).
      {"L3 latency (32 MiB)", "latency/4MiB", true, 4.02, "stable", "4.02 ns at 4 MiB"},
      {"DRAM latency", "latency/256MiB", true, 250, "noisy", "250 ns at 256 MiB"},
      {"bandwidth, one thread", "bandwidth/read", true, 20, "stable", "20 GiB/s read"},
      {"bandwidth, every processor", "", false, 0, "", "not measured: the report has no gamebandwidth/readGiBps"},
      {"nearest core pair", "c2c/nearest", true, 90.5, "stable", "90.5 ns round trip, processors 0-2"},
      {"farthest core pair", "c2c/farthest", true, 451, "stable", "451 ns round trip, processors 3-9"},
      // 8 -> 12 chains (+50 %) adds 14 % efficiency.
      {"memory-level parallelism", "mlp/efficiency8", true, 8, "stable", "flattens at 8 chains"},
      {"stutter under load", "", false, 0, "", "not measured: the report has no stutter/p99Ns"},
  };
  const auto items = Headline(Machine());
  ASSERT_EQ(items.size(), std::size(expected));
  for (std::size_t k = 0; k < items.size(); ++k) {
    SCOPED_TRACE(expected[k].name);
    EXPECT_EQ(items[k].name, expected[k].name);
    EXPECT_EQ(items[k].figureId, expected[k].figure);
    EXPECT_EQ(items[k].available, expected[k].available);
    EXPECT_DOUBLE_EQ(items[k].value, expected[k].value);
    EXPECT_EQ(items[k].verdict, expected[k].verdict);
    EXPECT_EQ(items[k].text, expected[k].text);
  }
}

TEST(Headline, AWorkingSetTheSizeOfALevelBelongsToThatLevelNotTheOneAbove) {
  // Only the boundary point (1 MiB, the size of L2) and one point inside L3
  // above its middle on a log scale: L3's item is the inside point.
  Report r = Machine();
  std::vector<Figure>& ladder = r.sections[0].figures;
  std::erase_if(ladder, [](const Figure& f) { return f.x != 1 && f.x != 16; });
  ASSERT_EQ(ladder.size(), 2u);
  const auto items = Headline(r);
  EXPECT_EQ(items[1].name, "L2 latency (1 MiB)");
  EXPECT_EQ(items[1].figureId, "latency/1MiB");
  EXPECT_EQ(items[2].name, "L3 latency (32 MiB)");
  EXPECT_EQ(items[2].figureId, "latency/16MiB");
  // 16 MiB has a median of 16.08, shown with three significant digits.
  EXPECT_EQ(items[2].text, "16.1 ns at 16 MiB");
}

TEST(Headline, AFigureThePlatformLacksSaysSo) {
  Report r = Machine();
  // The figure sits in the bandwidth section although its id begins with stutter/, so the headline
  // has to find it by id. The reference stays valid only until figures grows again.
  Figure& stutter =
      r.sections[1].figures.emplace_back(Figure{.id = "stutter/p99Ns", .unit = "ns", .better = Better::kLower});
  stutter.notAvailable = "no background workers on one processor";
  const auto items = Headline(r);
  EXPECT_FALSE(items.back().available);
  EXPECT_EQ(items.back().text, "not available on this platform: no background workers on one processor");
}

// The ladder's point at the level-2 cache's own size (1 MiB) sits where its
// chain half fits: the level's latency never rests on it.
TEST(Headline, APointAtACachesOwnSizeIsNeverALevelsLatency) {
  Report r = Machine();
  r.sections[0].figures[0].defines = {{"cacheEdge", "L2"}};
  const auto items = Headline(r);
  ASSERT_GE(items.size(), 3u);
  // With the only candidate excluded the name loses its size suffix, and the text gives the size
  // of the cache instead.
  EXPECT_EQ(items[1].name, "L2 latency");
  EXPECT_FALSE(items[1].available);
  EXPECT_EQ(items[1].text, "not measured: no working set of the ladder lies inside L2 (1 MiB)");
  EXPECT_EQ(items[2].figureId, "latency/4MiB");
}

TEST(FlatteningChains, TheFirstCountPastWhichMoreChainsAddLittle) {
  struct Case {
    std::vector<double> counts, efficiency;
    double flat;
  } const cases[] = {
      {{1, 2, 4, 8}, {1, 2, 4, 8}, 8},        // still rising at the end
      {{1, 2, 4, 8}, {1, 1.4, 1.5, 1.5}, 1},  // 1 -> 2 adds 40 %, less than half of 100 %
      {{1, 2, 4, 8}, {1, 1.6, 2.0, 2.1}, 2},
      {{}, {}, 0},
  };
  // A step counts as flat when the efficiency gain is under half of the chain gain. In the third
  // case 1 -> 2 gains 60 % against 100 % and passes, 2 -> 4 gains only 25 %, so the answer is 2.
  // Without a flat step the last count is returned, and 0 for no data.
  for (const Case& c : cases) EXPECT_EQ(FlatteningChains(c.counts, c.efficiency), c.flat);
}

}  // namespace
}  // namespace report
