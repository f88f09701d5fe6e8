/*
 * Compares the workload texts with whole expected strings, so column widths, rounding, units and
 * line ends are all pinned down. The plot is checked through its data points and once through the
 * rendered SVG.
 */
#include <gtest/gtest.h>

#include "workload_report.h"

namespace report {
namespace {

TEST(WorkloadReport, MlpTableOneRowPerChainCount) {
  // The values follow the field order of the row: chains, mean, p50, p95, p99, efficiency, line
  // rate. 9.126 shows the rounding to 9.13.
  const std::vector<MlpRow> rows{{1, 90.5, 90.0, 95.25, 101.0, 1.0, 0.66}, {16, 9.126, 9.0, 9.5, 10.0, 9.92, 6.53}};
  EXPECT_EQ(FormatMlpTable(rows),
            "chains     mean ns      p50 ns      p95 ns      p99 ns  efficiency  line GiB/s\n"
            "     1       90.50       90.00       95.25      101.00        1.00        0.66\n"
            "    16        9.13        9.00        9.50       10.00        9.92        6.53\n");
}

TEST(WorkloadReport, MlpPlotHasTheMeasuredCurveAndTheIdealLine) {
  // Only the chain count and the efficiency reach the plot, so the other fields stay 0.
  const LinePlot plot = MlpEfficiencyPlot({{1, 0, 0, 0, 0, 1.0, 0}, {4, 0, 0, 0, 0, 3.5, 0}});
  ASSERT_EQ(plot.series.size(), 2u);
  EXPECT_TRUE(plot.logX);
  EXPECT_EQ(plot.series[0].points, (std::vector<std::pair<double, double>>{{1, 1.0}, {4, 3.5}}));
  EXPECT_EQ(plot.series[1].points, (std::vector<std::pair<double, double>>{{1, 1}, {4, 4}}));
  EXPECT_NE(RenderLinePlotSvg(plot).find("ideal"), std::string::npos);
}

TEST(WorkloadReport, OtherProbesTexts) {
  // The figures are given as both medians, both p99s, then both slow counts, while the table
  // regroups them into one row per pattern.
  EXPECT_EQ(FormatLocalScattered({1.5, 80.25, 3.0, 120.0, 2, 997}, 50),
            "pattern         median +ns         p99 +ns        slow\n"
            "local                 1.50            3.00           2\n"
            "scattered            80.25          120.00         997\n"
            "(ns per load over an L1-resident chain; slow: samples above 50.0 ns per load)\n");
  EXPECT_EQ(FormatStutter({14, 100, 92.5, 140.25, 0.3}),
            "14 workers at 100 %: median 92.50 ns, p99 140.25 ns per access, 0.30 % of frames stutter\n");
  // One worker takes the singular.
  EXPECT_EQ(FormatStutter({1, 50, 92.5, 140.25, 0.3}),
            "1 worker at 50 %: median 92.50 ns, p99 140.25 ns per access, 0.30 % of frames stutter\n");
  EXPECT_EQ(FormatRefreshTail(350.04, 4100.0), "single loads: p99.9 350.0 ns, max 4100.0 ns\n");
}

}  // namespace
}  // namespace report
