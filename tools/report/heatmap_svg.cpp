#include "heatmap_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "svg_plot.h"

namespace report {

namespace {

// Stops of a perceptually even blue-green-yellow scale.
constexpr double kStops[][3] = {
    {68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37},
};
constexpr int kStopCount = sizeof kStops / sizeof kStops[0];
constexpr const char* kNoValue = "#d9d9d9";

}  // namespace

std::string ScaleColour(double fraction) {
  const double f = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0) * (kStopCount - 1);
  const int k = std::min(static_cast<int>(f), kStopCount - 2);
  const double t = f - k;
  char buffer[8];
  int rgb[3];
  for (int c = 0; c < 3; ++c) rgb[c] = static_cast<int>(std::lround(kStops[k][c] * (1 - t) + kStops[k + 1][c] * t));
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return buffer;
}

std::string RenderHeatmapSvg(const Heatmap& map) {
  const CoreMatrix& m = map.matrix;
  const std::size_t n = m.size();
  double lo = 0, hi = 0;
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      const double v = m.at(i, j);
      if (i == j || !std::isfinite(v)) continue;
      lo = any ? std::min(lo, v) : v;
      hi = any ? std::max(hi, v) : v;
      any = true;
    }
  }
  const double span = hi > lo ? hi - lo : 1.0;

  const double grid = 560, left = 70, top = 50, legendWidth = 110;
  const double cell = n == 0 ? grid : grid / static_cast<double>(n);
  const double font = std::clamp(cell * 0.45, 6.0, 12.0);
  const double width = left + grid + legendWidth, height = top + grid + 60;

  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + SvgNumber(width) + "\" height=\"" +
                    SvgNumber(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + SvgNumber(left + grid / 2) + "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">" +
         XmlEscape(map.title) + "</text>\n";
  for (std::size_t i = 0; i < n; ++i) {
    const double y = top + cell * static_cast<double>(i);
    for (std::size_t j = 0; j < n; ++j) {
      const double v = m.at(i, j);
      const bool shown = i != j && std::isfinite(v);
      const std::string colour = shown ? ScaleColour((v - lo) / span) : kNoValue;
      svg += "<rect x=\"" + SvgNumber(left + cell * static_cast<double>(j)) + "\" y=\"" + SvgNumber(y) + "\" width=\"" +
             SvgNumber(cell) + "\" height=\"" + SvgNumber(cell) + "\" fill=\"" + colour + "\"><title>" +
             XmlEscape(m.labels[i] + " -> " + m.labels[j] + ": " + (shown ? TickLabel(v) + " " + map.unit : "-")) +
             "</title></rect>\n";
    }
  }
  const std::string fontSize = "\" font-size=\"" + SvgNumber(font) + "\">";
  for (std::size_t k = 0; k < n; ++k) {
    const double mid = cell * (static_cast<double>(k) + 0.5);
    svg += "<text class=\"row\" x=\"" + SvgNumber(left - 6) + "\" y=\"" + SvgNumber(top + mid + font / 3) +
           "\" text-anchor=\"end" + fontSize + XmlEscape(m.labels[k]) + "</text>\n";
    svg += "<text class=\"column\" x=\"" + SvgNumber(left + mid) + "\" y=\"" + SvgNumber(top + grid + font + 4) +
           "\" text-anchor=\"middle" + fontSize + XmlEscape(m.labels[k]) + "</text>\n";
  }
  svg += "<text x=\"" + SvgNumber(left + grid / 2) + "\" y=\"" + SvgNumber(height - 14) + "\" text-anchor=\"middle\">" +
         XmlEscape(map.columnAxis) + "</text>\n";
  svg += "<text transform=\"translate(18," + SvgNumber(top + grid / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
         XmlEscape(map.rowAxis) + "</text>\n";

  // The scale: highest value at the top.
  const double barX = left + grid + 24, barW = 18;
  svg += "<defs><linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  for (int k = 0; k < kStopCount; ++k) {
    const double f = static_cast<double>(k) / (kStopCount - 1);
    svg += "<stop offset=\"" + SvgNumber(f * 100) + "%\" stop-color=\"" + ScaleColour(f) + "\"/>";
  }
  svg += "</linearGradient></defs>\n";
  svg += "<rect x=\"" + SvgNumber(barX) + "\" y=\"" + SvgNumber(top) + "\" width=\"" + SvgNumber(barW) +
         "\" height=\"" + SvgNumber(grid) + "\" fill=\"url(#scale)\" stroke=\"black\"/>\n";
  for (int k = 0; k <= 4; ++k) {
    const double f = k / 4.0;
    const double y = top + grid * (1 - f);
    svg += "<text class=\"scale\" x=\"" + SvgNumber(barX + barW + 4) + "\" y=\"" + SvgNumber(y + 4) + "\">" +
           XmlEscape(any ? TickLabel(lo + (hi - lo) * f) : "-") + "</text>\n";
  }
  svg += "<text x=\"" + SvgNumber(barX) + "\" y=\"" + SvgNumber(top - 10) + "\">" + XmlEscape(map.unit) + "</text>\n";
  svg += "</svg>\n";
  return svg;
}

}  // namespace report
