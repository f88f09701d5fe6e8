#include <gtest/gtest.h>

#include "compare.h"

namespace report {
namespace {

Report With(std::vector<Figure> figures) {
  Report r;
  r.sections.push_back(Section{});
  r.sections[0].figures = std::move(figures);
  return r;
}

Figure Fig(const std::string& id, Better better, std::vector<double> reps, Definition defines = {}) {
  Figure f{id, id, "ns", better, 0, std::move(reps)};
  f.defines = std::move(defines);
  return f;
}

TEST(CompareReports, VerdictFromTheRangesTheThresholdAndTheBetterWay) {
  struct Case {
    const char* what;
    Better better;
    std::vector<double> older, newer;
    Verdict verdict;
    double ratio;
  } const cases[] = {
      {"same repetitions", Better::kLower, {100, 101, 102}, {102, 100, 101}, Verdict::kUnchanged, 1.0},
      {"a ratio that shows as 1.000", Better::kNone, {2.445e9}, {2.4451e9}, Verdict::kUnchanged, 2.4451 / 2.445},
      {"moved inside both ranges",
       Better::kLower,
       {100, 101, 102},
       {101.5, 102, 103},
       Verdict::kWithinNoise,
       102.0 / 101},
      {"ranges apart, within the 5 % threshold",
       Better::kLower,
       {100, 101},
       {104, 105},
       Verdict::kWithinNoise,
       104.5 / 100.5},
      {"slower beyond the threshold",
       Better::kLower,
       {100, 101, 102},
       {120, 121, 122},
       Verdict::kRegressed,
       121.0 / 101},
      {"faster beyond the threshold", Better::kLower, {100, 101, 102}, {80, 81, 82}, Verdict::kImproved, 81.0 / 101},
      {"less bandwidth", Better::kHigher, {20, 20.5}, {10, 10.2}, Verdict::kRegressed, 10.1 / 20.25},
      {"more bandwidth", Better::kHigher, {20, 20.5}, {30, 30.5}, Verdict::kImproved, 30.25 / 20.25},
      {"a size that changed", Better::kNone, {32}, {64}, Verdict::kChanged, 2.0},
      {"from zero", Better::kLower, {0}, {5}, Verdict::kRegressed, 0.0},
      // 100, 130: no majority within 5 %, so the move cannot be told from the noise.
      {"slower, but noisy in the old report", Better::kLower, {100, 130}, {200, 201}, Verdict::kNoisy, 200.5 / 115},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto changes = CompareReports(With({Fig("f", c.better, c.older)}), With({Fig("f", c.better, c.newer)}));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].verdict, c.verdict) << VerdictText(changes[0].verdict);
    EXPECT_DOUBLE_EQ(changes[0].ratio, c.ratio);
    EXPECT_EQ(AnyRegression(changes), c.verdict == Verdict::kRegressed);
  }
}

// Back-to-back runs pick their pair, their histogram range and their
// threshold from what they measured: such figures differ by definition.
TEST(CompareReports, FiguresDefinedDifferentlyAreNotComparableAndNeverRegress) {
  struct Case {
    const char* what;
    Definition older, newer;
    const char* reason;
  } const cases[] = {
      {"another pair", {{"pair", "0-9"}}, {{"pair", "7-8"}}, "pair 0-9 against 7-8"},
      {"other bin edges",
       {{"fromNs", "50"}, {"toNs", "56.25"}},
       {{"fromNs", "52"}, {"toNs", "58.5"}},
       "fromNs 50 against 52; toNs 56.25 against 58.5"},
      {"a name on one side only", {{"cpu", "2"}}, {{"cpu", "2"}, {"thresholdNs", "500"}}, "thresholdNs - against 500"},
      {"another processor", {{"cpu", "0"}, {"sizeMiB", "4"}}, {{"sizeMiB", "4"}, {"cpu", "2"}}, "cpu 0 against 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto changes = CompareReports(With({Fig("f", Better::kLower, {100, 101}, c.older)}),
                                        With({Fig("f", Better::kLower, {500, 501}, c.newer)}));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].verdict, Verdict::kNotComparable);
    EXPECT_EQ(changes[0].reason, c.reason);
    EXPECT_FALSE(AnyRegression(changes));
  }
  // The same pairs in another order define the same figure.
  const auto same = CompareReports(With({Fig("f", Better::kLower, {100}, {{"cpu", "2"}, {"sizeMiB", "4"}})}),
                                   With({Fig("f", Better::kLower, {500}, {{"sizeMiB", "4"}, {"cpu", "2"}})}));
  EXPECT_EQ(same[0].verdict, Verdict::kRegressed);
}

TEST(CompareReports, AFigureNotAvailableOnOneSideIsNotComparable) {
  Figure missing = Fig("usage", Better::kNone, {});
  missing.notAvailable = "no idle process";
  const auto changes = CompareReports(With({Fig("usage", Better::kNone, {0})}), With({missing}));
  EXPECT_EQ(changes[0].verdict, Verdict::kNotComparable);
  EXPECT_EQ(changes[0].reason, "not available in the new report: no idle process");
  // A side without a value shows none; a value of 0 is shown.
  EXPECT_NE(FormatComparisonText(changes).find("0 [0, 0]                      -    "), std::string::npos)
      << FormatComparisonText(changes);
}

// Format 1 put the pair, the edges and the threshold into the label.
TEST(CompareReports, AnOlderReportIsComparedByLabel) {
  Report older = With({Fig("pairs/nearest", Better::kLower, {30}), Fig("latency/1MiB", Better::kLower, {10})});
  older.recordsDefinitions = false;
  older.sections[0].figures[0].label = "nearest 0-9, median";
  Report newer = With({Fig("pairs/nearest", Better::kLower, {80}, {{"pair", "7-8"}}),
                       Fig("latency/1MiB", Better::kLower, {20}, {{"cpu", "0"}})});
  newer.sections[0].figures[0].label = "nearest 7-8, median";
  const auto changes = CompareReports(older, newer);
  EXPECT_EQ(changes[0].verdict, Verdict::kNotComparable);
  EXPECT_EQ(changes[0].reason, "\"nearest 0-9, median\" against \"nearest 7-8, median\"");
  EXPECT_EQ(changes[1].verdict, Verdict::kRegressed);
  const auto warnings = ComparisonWarnings(older, newer);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("old report (format 1)"), std::string::npos) << warnings[0];
}

TEST(CompareReports, FiguresOfOnlyOneReportAreListedNotRegressions) {
  const Report older = With({Fig("a", Better::kLower, {1}), Fig("gone", Better::kLower, {2})});
  const Report newer = With({Fig("new", Better::kLower, {3}), Fig("a", Better::kLower, {1})});
  const auto changes = CompareReports(older, newer);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].id, "a");
  EXPECT_EQ(changes[1].id, "gone");
  EXPECT_EQ(changes[1].verdict, Verdict::kOnlyOld);
  EXPECT_EQ(changes[1].older.median, 2);
  EXPECT_EQ(changes[2].id, "new");
  EXPECT_EQ(changes[2].verdict, Verdict::kOnlyNew);
  EXPECT_EQ(changes[2].newer.median, 3);
  EXPECT_FALSE(AnyRegression(changes));
}

TEST(CompareReports, ABusyReportIsNamedAboveTheTable) {
  Report older = With({}), newer = With({});
  newer.busy = {true, "GetSystemTimes", "", 10, 2, 35, 1, 40};
  const auto warnings = ComparisonWarnings(older, newer);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "warning: the new report was taken on a busy machine (other work 2 % before, 35 % during the run); its "
            "figures may not be trusted");
}

TEST(FormatComparisonText, OneLinePerFigureWithItsReasonAndATally) {
  const Report older = With({Fig("lat/1", Better::kLower, {10, 10.2}), Fig("gone", Better::kNone, {2}),
                             Fig("pair", Better::kLower, {5}, {{"pair", "0-1"}})});
  const Report newer =
      With({Fig("lat/1", Better::kLower, {20, 20.2}), Fig("pair", Better::kLower, {5}, {{"pair", "0-2"}})});
  EXPECT_EQ(FormatComparisonText(CompareReports(older, newer)),
            "figure  unit      old median [min, max]         new median [min, max]           ratio  verdict\n"
            "lat/1   ns        10.1 [10, 10.2]               20.1 [20, 20.2]                 1.990  REGRESSED\n"
            "gone    ns        2 [2, 2]                      -                                   -  only in old\n"
            "pair    ns        5 [5, 5]                      5 [5, 5]                            -  not comparable: "
            "pair 0-1 against 0-2\n"
            "3 figures: 1 REGRESSED, 1 not comparable, 1 only in old\n");
}

}  // namespace
}  // namespace report
