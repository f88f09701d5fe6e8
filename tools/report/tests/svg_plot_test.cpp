/*
 * Checks the SVG text of the line plot and the bar chart, along with the escaping and tick label
 * helpers. The chart tests build a small plot, render it to a string, search for an attribute and
 * read its numbers back with sscanf. Expected positions are worked out from an area of 720 by 440
 * less its margins, written into the tests as plain numbers, so a change of layout has to be
 * carried over here.
 */
#include <gtest/gtest.h>

#include "svg_plot.h"

namespace report {
namespace {

TEST(XmlEscape, EscapesMarkup) { EXPECT_EQ(XmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;"); }

TEST(RenderLinePlotSvg, LogAxisPlacesDecadesEvenlyAndSkipsNonPositiveX) {
  // Zero has no place on a log axis, so the point {0, 5} must be dropped; if it were drawn, the
  // first pair read below would not be that of x = 1.
  LinePlot plot{.title = "L<1>",
                .xLabel = "size",
                .yLabel = "ns",
                .logX = true,
                .series = {{.name = "run", .points = {{0, 5}, {1, 1}, {10, 2}, {100, 3}}}}};
  const std::string svg = RenderLinePlotSvg(plot);
  EXPECT_NE(svg.find("L&lt;1&gt;"), std::string::npos);
  // Three points on screen: 1, 10 and 100 at equal horizontal spacing.
  const auto at = svg.find("points=\"");
  ASSERT_NE(at, std::string::npos);
  double x1, y1, x2, y2, x3, y3;
  // The 8 steps over the attribute name, the equals sign and the opening quote; a result of 6
  // means three whole pairs were read.
  ASSERT_EQ(std::sscanf(svg.c_str() + at + 8, "%lf,%lf %lf,%lf %lf,%lf", &x1, &y1, &x2, &y2, &x3, &y3), 6);
  EXPECT_NEAR(x2 - x1, x3 - x2, 0.2);
  EXPECT_GT(y1, y2);  // larger values are drawn higher
  // The closing tag and its newline are 7 characters, so this holds only if they end the text.
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

TEST(RenderLinePlotSvg, BandSpansLowToHighAndTheAxisTakesInTheMarks) {
  LinePlot plot{.title = "t",
                .xLabel = "x",
                .yLabel = "y",
                .series = {{.name = "s", .points = {{0, 10}, {10, 10}}, .band = {{5, 15}, {5, 15}}}},
                .marks = {{.x = 5, .label = "L2"}, {.x = 20, .label = "far"}}};
  const std::string svg = RenderLinePlotSvg(plot);
  // The band's y extent equals the line's +-5 around 10 on a 0 ... 16.5 axis.
  const auto at = svg.find("class=\"band\"");
  ASSERT_NE(at, std::string::npos);
  const auto pts = svg.find("points=\"", at);
  double x1, hi1, x2, hi2, x3, lo2, x4, lo1;
  // The outline runs along the high edge from left to right and back along the low edge, so the
  // fourth corner lies below the first.
  ASSERT_EQ(
      std::sscanf(svg.c_str() + pts + 8, "%lf,%lf %lf,%lf %lf,%lf %lf,%lf", &x1, &hi1, &x2, &hi2, &x3, &lo2, &x4, &lo1),
      8);
  EXPECT_EQ(x1, x4);
  EXPECT_EQ(x2, x3);
  const double plotH = 440 - 40 - 60;
  // The band covers 10 of 16.5 units on a plot 340 high, about 206.
  EXPECT_NEAR(lo1 - hi1, 10 / 16.5 * plotH, 0.2);
  EXPECT_NE(svg.find(">L2</text>"), std::string::npos);
  // x runs from 0 to 20 now: the points sit at the left and in the middle.
  const double left = 70, plotW = 720 - 70 - 20;
  EXPECT_NEAR(x1, left, 0.1);
  // The mark at 20 stretches the axis past the last point, which puts x = 10 at 70 + 630 / 2 =
  // 385.
  EXPECT_NEAR(x2, left + plotW / 2, 0.1);
  EXPECT_NE(svg.find(">far</text>"), std::string::npos);
  // A mark at -1 cannot be placed on a log axis, so its label must be left out too.
  EXPECT_EQ(RenderLinePlotSvg({"t", "x", "y", true, {{"s", {{1, 1}, {4, 2}}}}, {{-1, "never"}}}).find("never"),
            std::string::npos);
}

TEST(RenderBarChartSvg, BarHeightsFromZeroAndWhiskersAtLowAndHigh) {
  const BarChart chart{.title = "bw",
                       .yLabel = "GiB/s",
                       .bars = {{.label = "read", .value = 10, .low = 9, .high = 11},
                                {.label = "write", .value = 5, .low = 5, .high = 5}}};
  const std::string svg = RenderBarChartSvg(chart);
  double h1 = 0, h2 = 0;
  const auto first = svg.find("class=\"bar\"");
  const auto second = svg.find("class=\"bar\"", first + 1);
  // This covers the first bar as well: had it not been found, first + 1 would wrap to 0 and the
  // second search would fail too.
  ASSERT_NE(second, std::string::npos);
  ASSERT_EQ(std::sscanf(svg.c_str() + svg.find("height=\"", first) + 8, "%lf", &h1), 1);
  ASSERT_EQ(std::sscanf(svg.c_str() + svg.find("height=\"", second) + 8, "%lf", &h2), 1);
  EXPECT_NEAR(h1, 2 * h2, 0.2);
  const double plotH = 440 - 40 - 60, top = 40;
  // The whisker of "read" runs from 9 to 11 on a 0 ... 12.1 axis.
  const auto whisker = svg.find("class=\"whisker\"");
  double x = 0, yLow = 0, yHigh = 0;
  ASSERT_EQ(std::sscanf(svg.c_str() + svg.find("d=\"M", whisker) + 4, "%lf %lfV%lf", &x, &yLow, &yHigh), 3);
  // With 340 of height below a top of 40, 9 lands at about 127.1 and 11 at about 70.9; y grows
  // downwards.
  EXPECT_NEAR(yLow, top + (1 - 9 / 12.1) * plotH, 0.1);
  EXPECT_NEAR(yHigh, top + (1 - 11 / 12.1) * plotH, 0.1);
}

TEST(TickLabel, ShortLabels) {
  EXPECT_EQ(TickLabel(1024), "1024");
  EXPECT_EQ(TickLabel(2e6), "2e+06");
  EXPECT_EQ(TickLabel(0.5), "0.5");
  EXPECT_EQ(TickLabel(20), "20");
}

}  // namespace
}  // namespace report
