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

Figure Fig(const std::string& id, Better better, std::vector<double> reps) {
  return Figure{id, id, "ns", better, 0, std::move(reps)};
}

TEST(CompareReports, VerdictFromTheTwoRangesAndTheBetterWay) {
  struct Case {
    const char* what;
    Better better;
    std::vector<double> older, newer;
    Verdict verdict;
    double ratio;
  } const cases[] = {
      {"same repetitions", Better::kLower, {10, 11, 12}, {12, 10, 11}, Verdict::kUnchanged, 1.0},
      {"moved inside both ranges", Better::kLower, {10, 11, 12}, {11.5, 12, 13}, Verdict::kWithinNoise, 12.0 / 11},
      {"touching ranges", Better::kLower, {10, 11, 12}, {12, 13, 14}, Verdict::kWithinNoise, 13.0 / 11},
      {"slower beyond the noise", Better::kLower, {10, 11, 12}, {13, 14, 15}, Verdict::kRegressed, 14.0 / 11},
      {"faster beyond the noise", Better::kLower, {10, 11, 12}, {7, 8, 9}, Verdict::kImproved, 8.0 / 11},
      {"less bandwidth", Better::kHigher, {20, 21}, {10, 11}, Verdict::kRegressed, 10.5 / 20.5},
      {"more bandwidth", Better::kHigher, {20, 21}, {30, 31}, Verdict::kImproved, 30.5 / 20.5},
      {"a size that changed", Better::kNone, {32}, {64}, Verdict::kChanged, 2.0},
      {"from zero", Better::kLower, {0}, {5}, Verdict::kRegressed, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto changes = CompareReports(With({Fig("f", c.better, c.older)}), With({Fig("f", c.better, c.newer)}));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].verdict, c.verdict);
    EXPECT_DOUBLE_EQ(changes[0].ratio, c.ratio);
    EXPECT_EQ(AnyRegression(changes), c.verdict == Verdict::kRegressed);
  }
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

TEST(FormatComparisonText, OneLinePerFigureAndATally) {
  const Report older = With({Fig("lat/1", Better::kLower, {10, 12}), Fig("gone", Better::kNone, {2})});
  const Report newer = With({Fig("lat/1", Better::kLower, {20, 22})});
  EXPECT_EQ(FormatComparisonText(CompareReports(older, newer)),
            "figure  unit      old median [min, max]         new median [min, max]           ratio  verdict\n"
            "lat/1   ns        11 [10, 12]                   21 [20, 22]                     1.909  REGRESSED\n"
            "gone    ns        2 [2, 2]                      -                                   -  only in old\n"
            "2 figures: 1 REGRESSED, 1 only in old\n");
}

}  // namespace
}  // namespace report
