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

TEST(DramMiB, FourTimesTheLastLevelAndAtLeast128) {
  EXPECT_EQ(DramMiB(32u << 20), 128u);
  EXPECT_EQ(DramMiB(96u << 20), 384u);
  EXPECT_EQ(DramMiB(4u << 20), 128u);
  EXPECT_EQ(DramMiB(0), 128u);
  EXPECT_EQ(DramMiB((32u << 20) + 1), 132u);  // a size that is not whole MiB rounds up
}

TEST(RemainingSeconds, LaterEstimatesScaledByHowTheFinishedStagesWent) {
  const std::vector<double> estimates{10, 20, 30};
  EXPECT_DOUBLE_EQ(RemainingSeconds(estimates, {}, 0, 4), 6 + 20 + 30);
  EXPECT_DOUBLE_EQ(RemainingSeconds(estimates, {20}, 1, 5), 2 * 20 - 5 + 2 * 30);  // twice as slow so far
  EXPECT_DOUBLE_EQ(RemainingSeconds(estimates, {5, 10}, 2, 100), 0);               // overran: nothing left
  EXPECT_DOUBLE_EQ(RemainingSeconds(estimates, {10, 20, 30}, 3, 0), 0);
  // One stage ten times its estimate (the ladder on a busy processor) does not stretch the rest.
  EXPECT_DOUBLE_EQ(RemainingSeconds({1, 10, 10, 10}, {1, 100}, 2, 4), 10 - 4 + 10);
  EXPECT_DOUBLE_EQ(RemainingSeconds({1, 1, 10, 10}, {2, 1, 10}, 3, 0), 10);  // ratios 2, 1, 1: median 1
  // A stage too short to time (0.1 s estimated, over in no time) does not halve the rest.
  EXPECT_DOUBLE_EQ(RemainingSeconds({1, 0.1, 10}, {1, 0}, 2, 0), 10);
}

TEST(ProgressLine, StageOfTotalNameElapsedAndLeft) {
  EXPECT_EQ(ProgressLine(3, 6, "latency ladder", 12.34, 40.2),
            "stage 3 of 6: latency ladder, 12.3 s elapsed, about 41 s left");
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
