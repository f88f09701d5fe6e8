/*
 * Checks the SVG heat map by searching its text, with no SVG parser. A cell's tooltip follows its
 * fill, and a helper uses that layout to look up the colour by the pair of cores. Scale colours
 * are mostly taken from ScaleColour rather than written out, so only the last test fixes the
 * palette's ends. Cells on the diagonal or with a value that is not finite are grey.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "heatmap_svg.h"

namespace report {
namespace {

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The fill of the cell whose tooltip starts with `pair`.
std::string FillOf(const std::string& svg, const std::string& pair) {
  const auto title = svg.find("<title>" + pair);
  // Searches backwards from the tooltip, so the attribute has to be written before the title. The
  // 6 skips the attribute's name, equals sign and quote, and 7 covers a #rrggbb colour.
  const auto fill = svg.rfind("fill=\"", title);
  return svg.substr(fill + 6, 7);
}

Heatmap ThreeCores() {
  // Off the diagonal the values run from 40 to 100, which puts 70 at (70 - 40) / 60 = 0.5 of the
  // scale.
  return {"c2c <median>", "initiator", "responder", "ns", {{"0", "2", "4"}, {0, 40, 100, 70, 0, 40, 100, 40, 0}}};
}

TEST(RenderHeatmapSvg, ColoursSpanTheOffDiagonalValues) {
  const std::string svg = RenderHeatmapSvg(ThreeCores());
  EXPECT_EQ(FillOf(svg, "0 -&gt; 2"), ScaleColour(0));
  EXPECT_EQ(FillOf(svg, "0 -&gt; 4"), ScaleColour(1));
  EXPECT_EQ(FillOf(svg, "2 -&gt; 0"), ScaleColour(0.5));
  EXPECT_EQ(FillOf(svg, "2 -&gt; 2"), "#d9d9d9");
  EXPECT_NE(svg.find("2 -&gt; 0: 70 ns"), std::string::npos);
}

TEST(RenderHeatmapSvg, CoreLabelsOnBothAxesAndAScaleInTheUnit) {
  const std::string svg = RenderHeatmapSvg(ThreeCores());
  EXPECT_EQ(Count(svg, "<text class=\"row\""), 3u);
  EXPECT_EQ(Count(svg, "<text class=\"column\""), 3u);
  EXPECT_NE(svg.find(">4</text>"), std::string::npos);
  EXPECT_NE(svg.find("c2c &lt;median&gt;"), std::string::npos);
  EXPECT_NE(svg.find("class=\"scale\" x=\"676.0\" y=\"614.0\">40</text>"), std::string::npos);  // bottom
  EXPECT_NE(svg.find("class=\"scale\" x=\"676.0\" y=\"54.0\">100</text>"), std::string::npos);  // top
  EXPECT_NE(svg.find(">ns</text>"), std::string::npos);
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

TEST(RenderHeatmapSvg, FlatEmptyAndNonFiniteMatricesStillDraw) {
  Heatmap flat = ThreeCores();
  // Lowest and highest are equal here, so the position on the scale cannot come from dividing by
  // their difference.
  flat.matrix.values = {0, 5, 5, 5, 0, 5, 5, 5, 0};
  EXPECT_EQ(FillOf(RenderHeatmapSvg(flat), "0 -&gt; 2"), ScaleColour(0));

  Heatmap odd = ThreeCores();
  odd.matrix.values[1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(FillOf(RenderHeatmapSvg(odd), "0 -&gt; 2"), "#d9d9d9");

  Heatmap none = ThreeCores();
  none.matrix = {};
  const std::string svg = RenderHeatmapSvg(none);
  EXPECT_EQ(Count(svg, "<title>"), 0u);
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
}

TEST(ScaleColour, EndsAndClamping) {
  EXPECT_EQ(ScaleColour(0), "#440154");
  EXPECT_EQ(ScaleColour(1), "#fde725");
  EXPECT_EQ(ScaleColour(-3), ScaleColour(0));
  EXPECT_EQ(ScaleColour(7), ScaleColour(1));
  // Not-a-number gives the low end here, so the grey of such a cell has to be chosen by the
  // renderer.
  EXPECT_EQ(ScaleColour(std::nan("")), ScaleColour(0));
}

}  // namespace
}  // namespace report
