/*
 * Checks the escaping, the tick labels and the line plot by searching the SVG text and reading
 * coordinates back from it.
 */
#include <gtest/gtest.h>

#include "svg_plot.h"

namespace report {
namespace {

TEST(XmlEscape, EscapesMarkup) { EXPECT_EQ(XmlEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;"); }

TEST(RenderLinePlotSvg, LogAxisPlacesDecadesEvenlyAndSkipsNonPositiveX) {
  LinePlot plot{"L<1>", "size", "ns", true, {{"run", {{0, 5}, {1, 1}, {10, 2}, {100, 3}}}}};
  const std::string svg = RenderLinePlotSvg(plot);
  EXPECT_NE(svg.find("L&lt;1&gt;"), std::string::npos);
  // Three points on screen: 1, 10 and 100 at equal horizontal spacing.
  const auto at = svg.find("points=\"");
  ASSERT_NE(at, std::string::npos);
  double x1, y1, x2, y2, x3, y3;
  ASSERT_EQ(std::sscanf(svg.c_str() + at + 8, "%lf,%lf %lf,%lf %lf,%lf", &x1, &y1, &x2, &y2, &x3, &y3), 6);
  // Coordinates are printed to one decimal, each off by up to 0.05, so the two gaps can differ by
  // 0.2 even when the spacing is exact.
  EXPECT_NEAR(x2 - x1, x3 - x2, 0.2);
  EXPECT_GT(y1, y2);  // larger values are drawn higher
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

TEST(TickLabel, ShortLabels) {
  EXPECT_EQ(TickLabel(1024), "1024");
  EXPECT_EQ(TickLabel(2e6), "2e+06");
  EXPECT_EQ(TickLabel(0.5), "0.5");
  EXPECT_EQ(TickLabel(20), "20");
}

}  // namespace
}  // namespace report
