/*
 * Checks how two reports are compared, from the verdict on one figure to the text table, the JSON
 * and the warnings. With and Fig build small reports in memory, and CompareReports pairs their
 * figures by id; its list of changes is what AnyRegression, FormatComparisonText and
 * WriteComparisonJson take in, while ComparisonWarnings reads the reports themselves. Much of the
 * testing is about when a slower figure must not be called a regression: too few rounds, a change
 * within noise, a busy machine or a differing definition.
 */
#include <gtest/gtest.h>

#include "compare.h"

namespace report {
namespace {

// One section holds all the figures; the other fields keep their defaults, and a test changes only
// those it is about.
Report With(std::vector<Figure> figures) {
  Report r;
  r.sections.push_back(Section{});
  r.sections[0].figures = std::move(figures);
  return r;
}

// The id doubles as the label, so two figures of one id also agree when they are compared by
// label.
Figure Fig(const std::string& id, Better better, std::vector<double> reps, Definition defines = {}) {
  return {.id = id,
          .label = id,
          .unit = "ns",
          .better = better,
          .repetitions = std::move(reps),
          .defines = std::move(defines)};
}

// The verdict needs both: medians apart by more than the threshold (5 %
// here) and a rank test of the rounds significant at p < 0.01. Expected p
// from the exact null distribution: 2 / C(10, 5) for five rounds a side
// apart, 2 / C(10, 4) for six against four.
TEST(CompareReports, VerdictFromTheThresholdAndTheRankTest) {
  const std::vector<double> five = {100, 102, 101, 103, 99};  // median 101
  // With p < 0.01 required, three rounds a side can reach no less than 2 / C(6, 3) = 0.1, which is
  // why a change of about 20 % there is kTooFewRounds and not kWithinNoise. Five a side reach 2 /
  // 252 = 0.0079, and six against four 2 / 210 = 0.0095.
  struct Case {
    const char* what;
    Better better;
    std::vector<double> older, newer;
    bool busy;
    Verdict verdict;
    double ratio, p;
  } const cases[] = {
      {"same rounds in another order",
       Better::kLower,
       five,
       {99, 103, 101, 102, 100},
       false,
       Verdict::kUnchanged,
       1,
       1},
      {"a ratio that shows as 1.000",
       Better::kNone,
       {2.445e9},
       {2.4451e9},
       false,
       Verdict::kUnchanged,
       2.4451 / 2.445,
       1},
      {"significant, but within the threshold",
       Better::kLower,
       five,
       {104, 105, 106, 107, 108},
       false,
       Verdict::kWithinNoise,
       106.0 / 101,
       2.0 / 252},
      // Rank sum of the old 1 + 3 + 5 + 7 + 9 = 25 against a mean of 27.5: 0.69 by the table.
      {"beyond the threshold, not significant",
       Better::kLower,
       {100, 120, 140, 160, 180},
       {110, 130, 150, 170, 190},
       false,
       Verdict::kWithinNoise,
       150.0 / 140,
       0.690476190476},
      {"beyond the threshold, three rounds a side",
       Better::kLower,
       {100, 101, 102},
       {120, 121, 122},
       false,
       Verdict::kTooFewRounds,
       121.0 / 101,
       0.1},
      {"slower beyond both",
       Better::kLower,
       five,
       {120, 121, 122, 123, 124},
       false,
       Verdict::kRegressed,
       122.0 / 101,
       2.0 / 252},
      {"faster beyond both",
       Better::kLower,
       five,
       {80, 81, 82, 83, 84},
       false,
       Verdict::kImproved,
       82.0 / 101,
       2.0 / 252},
      {"less bandwidth, six rounds against four",
       Better::kHigher,
       {20, 20.5, 20.2, 20.1, 20.3, 20.4},
       {10, 10.2, 10.1, 10.3},
       false,
       Verdict::kRegressed,
       10.15 / 20.25,
       2.0 / 210},
      {"a count that moved",
       Better::kNone,
       {32, 32, 32, 32, 32},
       {64, 64, 64, 64, 64},
       false,
       Verdict::kChanged,
       2,
       2.0 / 252},
      {"from zero", Better::kLower, {0, 0, 0, 0, 0}, {5, 5, 5, 5, 5}, false, Verdict::kRegressed, 0, 2.0 / 252},
      {"slower on a busy machine",
       Better::kLower,
       five,
       {120, 121, 122, 123, 124},
       true,
       Verdict::kChangedWhileBusy,
       122.0 / 101,
       2.0 / 252},
      {"faster on a busy machine",
       Better::kLower,
       five,
       {80, 81, 82, 83, 84},
       true,
       Verdict::kChangedWhileBusy,
       82.0 / 101,
       2.0 / 252},
  };
  // The ratio is the new median over the old one, and 0 when the old median is 0. The case from
  // zero is still a regression, so the direction cannot be read from the ratio alone. The
  // significant case within the threshold is a close one: 106 / 101 is 4.95 % up.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Report newer = With({Fig("f", c.better, c.newer)});
    // Only the new report is made busy. That turns an improvement as well as a regression into
    // kChangedWhileBusy, so AnyRegression stays false.
    if (c.busy) newer.busy = {.available = true, .duringPercent = 35};
    const auto changes = CompareReports(With({Fig("f", c.better, c.older)}), newer);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].verdict, c.verdict) << VerdictText(changes[0].verdict) << ": " << changes[0].reason;
    EXPECT_DOUBLE_EQ(changes[0].ratio, c.ratio);
    EXPECT_TRUE(changes[0].tested);
    EXPECT_NEAR(changes[0].test.p, c.p, 1e-9);
    EXPECT_EQ(AnyRegression(changes), c.verdict == Verdict::kRegressed);
  }
}

TEST(CompareReports, TheReasonSaysWhatDecided) {
  auto reason = [](std::vector<double> older, std::vector<double> newer, bool busy = false) {
    Report n = With({Fig("f", Better::kLower, std::move(newer))});
    // Other work before the run is enough to make a report busy; duringPercent is not set here.
    if (busy) n.busy = {.available = true, .beforePercent = 20};
    return CompareReports(With({Fig("f", Better::kLower, std::move(older))}), n)[0].reason;
  };
  EXPECT_EQ(reason({100, 101, 102}, {120, 121, 122}), "3 and 3 rounds: the rank test cannot go below p = 0.1");
  EXPECT_EQ(reason({100, 101, 102, 103, 104}, {103, 104, 105, 106, 107}), "medians within the threshold of 5 %");
  EXPECT_EQ(reason({100, 120, 140, 160, 180}, {110, 130, 150, 170, 190}),
            "the rounds do not differ: p 0.69, not below 0.01");
  // Medians of 102 and 202 with five rounds a side apart would otherwise be a regression.
  EXPECT_EQ(reason({100, 101, 102, 103, 104}, {200, 201, 202, 203, 204}, true),
            "the new report taken on a busy machine");
}

// Back-to-back runs pick their pair, their histogram range and their
// threshold from what they measured: such figures differ by definition.
TEST(CompareReports, FiguresDefinedDifferentlyAreNotComparableAndNeverRegress) {
  // Definitions are matched by name, not by position: "another processor" swaps the order and
  // still reports only the cpu. Names that agree stay out of the reason, and a name missing on one
  // side shows as "-". A differing pair also gets the ids of the figures that can be compared
  // instead, in the form CorePairFigures gives them.
  struct Case {
    const char* what;
    Definition older, newer;
    const char* reason;
  } const cases[] = {
      // A pair each run picked from its own matrix: the reason names the pairs' own figures.
      {"another pair",
       {{"pair", "0-9"}},
       {{"pair", "7-8"}},
       "pair 0-9 against 7-8; the pairs' own round trips: c2c/pair/0-9 and c2c/pair/7-8"},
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
  // The same pairs in another order define the same figure; a measured
  // threshold is compared as a value, alike within 5 %.
  const std::vector<double> older = {100, 101, 102, 103, 104}, newer = {500, 501, 502, 503, 504};
  const auto same = CompareReports(With({Fig("f", Better::kLower, older, {{"cpu", "2"}, {"sizeMiB", "4"}})}),
                                   With({Fig("f", Better::kLower, newer, {{"sizeMiB", "4"}, {"cpu", "2"}})}));
  EXPECT_EQ(same[0].verdict, Verdict::kRegressed);
  // 506.6 against 516.6 is 2 % apart and counts as the same definition, while 500 against 600 does
  // not. The tolerance belongs to thresholdNs: sizeMiB differs at 500 against 501.
  const auto threshold = CompareReports(With({Fig("f", Better::kLower, older, {{"thresholdNs", "506.6"}})}),
                                        With({Fig("f", Better::kLower, newer, {{"thresholdNs", "516.6"}})}));
  EXPECT_EQ(threshold[0].verdict, Verdict::kRegressed) << threshold[0].reason;
  EXPECT_EQ(DefinitionDifference({{"thresholdNs", "500"}}, {{"thresholdNs", "600"}}), "thresholdNs 500 against 600");
  EXPECT_EQ(DefinitionDifference({{"sizeMiB", "500"}}, {{"sizeMiB", "501"}}), "sizeMiB 500 against 501");
}

TEST(CompareReports, AFigureNotAvailableOnOneSideIsNotComparable) {
  // A figure that is not available has no rounds and gives its cause in notAvailable, which the
  // reason repeats.
  Figure missing = Fig("usage", Better::kNone, {});
  missing.notAvailable = "no idle process";
  const auto changes = CompareReports(With({Fig("usage", Better::kNone, {0})}), With({missing}));
  EXPECT_EQ(changes[0].verdict, Verdict::kNotComparable);
  EXPECT_EQ(changes[0].reason, "not available in the new report: no idle process");
  // A side without a value shows none; a value of 0 is shown.
  EXPECT_NE(FormatComparisonText(changes).find("0 (1 round)                   -    "), std::string::npos)
      << FormatComparisonText(changes);
}

// Format 1 put the pair, the edges and the threshold into the label.
TEST(CompareReports, AnOlderReportIsComparedByLabel) {
  Report older =
      With({Fig("pairs/nearest", Better::kLower, {30}), Fig("latency/1MiB", Better::kLower, {10, 10, 10, 10, 10})});
  // Without recorded definitions the labels decide. The pairs differ in their labels and are not
  // comparable; the latency labels agree, so the cpu that only the new side defines does not
  // matter and 10 against 20 regresses.
  older.recordsDefinitions = false;
  older.sections[0].figures[0].label = "nearest 0-9, median";
  Report newer = With({Fig("pairs/nearest", Better::kLower, {80}, {{"pair", "7-8"}}),
                       Fig("latency/1MiB", Better::kLower, {20, 20, 20, 20, 20}, {{"cpu", "0"}})});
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
  // The old report's figures come first in their own order, then those only the new one has. "a"
  // is paired by id although it is second in the new report.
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
  // 2 % before the run is under the threshold of 10 and 35 % during it is over, so one of the two
  // is enough. The older report keeps its default busy state and gets no warning.
  newer.busy = {.available = true,
                .source = "GetSystemTimes",
                .thresholdPercent = 10,
                .beforePercent = 2,
                .duringPercent = 35,
                .beforeSeconds = 1,
                .duringSeconds = 40};
  const auto warnings = ComparisonWarnings(older, newer);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            "warning: the new report was taken on a busy machine (other work 2 % before, 35 % during the run); its "
            "figures may not be trusted and none is called REGRESSED");
}

TEST(FormatComparisonText, OneLinePerFigureWithIntervalsRatioPAndATally) {
  const std::vector<double> six = {10, 10.2, 10.1, 10.3, 9.9, 10.4};  // interval: the extremes
  const Report older = With({Fig("lat/1", Better::kLower, six), Fig("gone", Better::kNone, {2}),
                             Fig("pair", Better::kLower, {5}, {{"cpu", "1"}})});
  const Report newer = With({Fig("lat/1", Better::kLower, {20, 20.2, 20.1, 20.3, 19.9, 20.4}),
                             Fig("pair", Better::kLower, {5}, {{"cpu", "2"}})});
  // Six rounds give the interval from lowest to highest, as 2 / 2^6 = 0.031 is within the 5 %
  // allowed. p is 2 / C(12, 6) = 2 / 924 = 0.002165. The pair has a value on both sides, but its
  // ratio and p stay "-" because the definitions differ. The tally leaves out verdicts that did
  // not occur and does not follow the order of the rows.
  EXPECT_EQ(FormatComparisonText(CompareReports(older, newer)),
            "figure  unit      old median [95 % interval]    new median [95 % interval]      ratio         p  verdict\n"
            "lat/1   ns        10.15 [9.9, 10.4]             20.15 [19.9, 20.4]              1.985  0.002165  "
            "REGRESSED\n"
            "gone    ns        2 (1 round)                   -                                   -         -  only in "
            "old\n"
            "pair    ns        5 (1 round)                   5 (1 round)                         -         -  not "
            "comparable: cpu 1 against 2\n"
            "3 figures: 1 REGRESSED, 1 not comparable, 1 only in old\n");
}

TEST(WriteComparisonJson, BothMediansWithTheirIntervalsTheRatioAndP) {
  const Report older = With({Fig("lat/1", Better::kLower, {10, 10.2, 10.1, 10.3, 9.9, 10.4})});
  // Five rounds are one too few for an interval, since 2 / 2^5 = 0.0625 exceeds 0.05, so the new
  // side carries noInterval in place of its bounds. The rank test still works with six against
  // five: p = 2 / C(11, 5) = 2 / 462 = 0.004329.
  const Report newer = With({Fig("lat/1", Better::kLower, {20, 20.2, 20.1, 20.3, 19.9})});
  const std::string json = WriteComparisonJson(CompareReports(older, newer), "a.json", "b.json", {"w"});
  for (const char* part :
       {"\"low\": 9.9", "\"high\": 10.4", "\"noInterval\": \"too few rounds for an interval at 95 % (5; at least 6)\"",
        "\"p\": 0.004329", "\"verdict\": \"REGRESSED\"", "\"REGRESSED\": 1", "\"regressed\": true",
        "\"significance\": 0.01", "\"old\": \"a.json\""}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
}

}  // namespace
}  // namespace report
