#include <gtest/gtest.h>

#include "run_plan.h"

namespace report {
namespace {

TEST(PassesForBudget, EnoughPassesToReachTheBudgetAndAtLeastOne) {
  struct Case {
    std::uint64_t mib, budget;
    std::int32_t passes;
  } const cases[] = {
      {1, kLadderLoadBudget, 256},  // 16,384 loads a pass
      {16, kLadderLoadBudget, 16},        {256, kLadderLoadBudget, 1},
      {1024, kLadderLoadBudget, 1},                                      // one pass already exceeds the budget
      {3, 16384 * 3 * 2 + 1, 3},                                         // rounds up
      {0, kLadderLoadBudget, 1},          {1, UINT64_MAX / 2, 1000000},  // capped
      {UINT64_MAX, kLadderLoadBudget, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mib);
    EXPECT_EQ(PassesForBudget(c.mib, c.budget), c.passes);
  }
}

TEST(LadderSizes, PowersOfTwoToFourTimesTheLastLevelThenTheCachesAndADramPoint) {
  const std::uint64_t KiB = 1024, MiB = KiB * KiB;
  EXPECT_EQ(LadderSizes(512 * KiB, 32 * MiB), (std::vector<std::uint64_t>{1, 2, 4, 8, 16, 32, 64, 128, 256}));
  EXPECT_EQ(LadderSizes(2 * MiB, 96 * MiB),
            (std::vector<std::uint64_t>{1, 2, 4, 8, 16, 32, 64, 96, 128, 256, 512, 768}));
  EXPECT_EQ(LadderSizes(0, 0), LadderSizes(0, 32 * MiB));  // unknown: as 32 MiB
  EXPECT_EQ(LadderSizes(256 * KiB, 4 * MiB), (std::vector<std::uint64_t>{1, 2, 4, 8, 16, 256}));
}

TEST(ShortLadderSizes, PowersOfFourInsideTheLastLevelThenTheDramPoint) {
  struct Case {
    std::uint64_t llcBytes;
    std::vector<std::uint64_t> sizes;
  };
  const std::uint64_t MiB = std::uint64_t{1} << 20;
  const Case cases[] = {
      {32 * MiB, {1, 4, 16, 128}},
      {96 * MiB, {1, 4, 16, 64, 384}},
      {16 * MiB, {1, 4, 128}},          // 16 MiB is the cache's own size: no point there
      {16 * MiB + 1, {1, 4, 16, 128}},  // a cache of 16 MiB and a byte: 16 MiB fits inside it
      {0, {1, 4, 16, 128}},             // unknown: as 32 MiB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.llcBytes);
    EXPECT_EQ(ShortLadderSizes(c.llcBytes), c.sizes);
  }
}

TEST(DramMiB, FourTimesTheLastLevelAndAtLeast128) {
  EXPECT_EQ(DramMiB(32u << 20), 128u);
  EXPECT_EQ(DramMiB(96u << 20), 384u);
  EXPECT_EQ(DramMiB(4u << 20), 128u);
  EXPECT_EQ(DramMiB(0), 128u);
  EXPECT_EQ(DramMiB((32u << 20) + 1), 132u);  // a size that is not whole MiB rounds up
}

// A plan of stage a (measured once, 1 s estimated), then two rounds of b
// (2 s) and c (4 s).
const std::vector<PlannedStep> kPlan{{.stage = 0, .round = false, .estimate = 1},
                                     {.stage = 1, .round = true, .estimate = 2},
                                     {.stage = 2, .round = true, .estimate = 4},
                                     {.stage = 1, .round = true, .estimate = 2},
                                     {.stage = 2, .round = true, .estimate = 4}};

TEST(RemainingSeconds, EstimatesScaledByTheFirstRoundsThenEachStagesOwnRounds) {
  EXPECT_DOUBLE_EQ(RemainingSeconds(kPlan, {}, 0, 0.25), 0.75 + 2 + 4 + 2 + 4);
  // a, measured once, took twice its estimate: that says nothing of how the rounds go.
  EXPECT_DOUBLE_EQ(RemainingSeconds(kPlan, {2}, 1, 1), 2 - 1 + 4 + 2 + 4);
  // b's first round took 3 s against 2: its second round is expected at 3 s, c's rounds at 1.5 times theirs.
  EXPECT_DOUBLE_EQ(RemainingSeconds(kPlan, {2, 3}, 2, 0), 6 + 3 + 6);
  // c's own round (5 s) now sets its second; b's stays the mean of its rounds.
  EXPECT_DOUBLE_EQ(RemainingSeconds(kPlan, {2, 3, 5, 4}, 4, 1), 5 - 1);
  EXPECT_DOUBLE_EQ(ExpectedSeconds(kPlan, {2, 3, 5}, 3), 3);
  EXPECT_DOUBLE_EQ(RemainingSeconds(kPlan, {2, 3, 5, 4}, 4, 100), 0);  // overran: nothing left
  EXPECT_DOUBLE_EQ(RemainingSeconds(kPlan, {2, 3, 5, 4, 5}, 5, 0), 0);
  // The lower median of the first rounds' ratios: one stage ten times its estimate does not stretch the rest.
  const std::vector<PlannedStep> three{{.stage = 0, .round = true, .estimate = 1},
                                       {.stage = 1, .round = true, .estimate = 1},
                                       {.stage = 2, .round = true, .estimate = 1},
                                       {.stage = 3, .round = true, .estimate = 4}};
  EXPECT_DOUBLE_EQ(RemainingSeconds(three, {10, 1, 2}, 3, 0), 4 * 2);  // ratios 10, 1, 2: median 2
  // A round too short to time (0.1 s estimated, over in no time) does not halve the rest.
  const std::vector<PlannedStep> shortFirst{{.stage = 0, .round = true, .estimate = 0.1},
                                            {.stage = 1, .round = true, .estimate = 10}};
  EXPECT_DOUBLE_EQ(RemainingSeconds(shortFirst, {0}, 1, 0), 10);
}

TEST(AfterPrerequisites, EachMovedJustAfterTheLastItReads) {
  // 3 reads 1; 4 reads 1 and 2.
  const auto reads = [](std::size_t a, std::size_t b) { return (a == 3 && b == 1) || (a == 4 && (b == 1 || b == 2)); };
  EXPECT_EQ(AfterPrerequisites({3, 0, 4, 1, 2}, reads), (std::vector<std::size_t>{0, 1, 3, 2, 4}));
  EXPECT_EQ(AfterPrerequisites({1, 2, 3, 4, 0}, reads), (std::vector<std::size_t>{1, 2, 3, 4, 0}));  // already so
  // A chain of reads: 2 reads 1, 1 reads 0.
  const auto chain = [](std::size_t a, std::size_t b) { return a == b + 1; };
  EXPECT_EQ(AfterPrerequisites({2, 1, 0}, chain), (std::vector<std::size_t>{0, 1, 2}));
  // A cycle ends, left in some order.
  const auto cycle = [](std::size_t a, std::size_t b) { return a != b; };
  EXPECT_EQ(AfterPrerequisites({0, 1}, cycle).size(), 2u);
}

TEST(ProgressLine, RoundOfTheMinimumNameElapsedAndLeft) {
  EXPECT_EQ(ProgressLine(3, 5, "latency", 12.34, 40.2), "round 3 of 5: latency, 12.3 s elapsed, about 41 s left");
  EXPECT_EQ(ProgressLine(0, 5, "caches", 0.5, 20), "caches, 0.5 s elapsed, about 20 s left");
  EXPECT_EQ(ProgressLine(6, 5, "mlp", 20, 3.5), "extra round 6: mlp, 20.0 s elapsed, about 4 s left");
}

TEST(JoinPath, TheSeparatorTheFolderAlreadyUses) {
  const std::pair<const char*, const char*> cases[] = {
      {"OUT/rep", "OUT/rep/report.json"},
      {"C:\\out", "C:\\out\\report.json"},
      {"C:\\runs/today", "C:\\runs/today/report.json"},
      {"OUT/rep/", "OUT/rep/report.json"},
      {".", ".\\report.json"},
      {"", "report.json"},
  };
  for (const auto& [folder, joined] : cases) EXPECT_EQ(JoinPath(folder, "report.json"), joined) << folder;
}

}  // namespace
}  // namespace report
