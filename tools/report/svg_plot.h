#pragma once
// Small SVG charts for probe's reports: a line plot with an optional log-scaled
// x axis. Portable, so it is tested on the build machine as well.
#include <string>
#include <utility>
#include <vector>

#include "report_model.h"  // Mark

namespace report {

struct Series {
  std::string name;
  std::vector<std::pair<double, double>> points;  // (x, y)
  // Optional, one per point: (low, high) drawn as a shaded band around the line.
  std::vector<std::pair<double, double>> band;
};

struct LinePlot {
  std::string title;
  std::string xLabel;
  std::string yLabel;
  bool logX = false;
  std::vector<Series> series;
  std::vector<Mark> marks;
};

// A complete SVG document; text is XML-escaped. Points with x <= 0 are left
// out of a log-scaled plot, and so are marks; the x range takes in every mark.
std::string RenderLinePlotSvg(const LinePlot& plot);

// One bar per entry, with a whisker from low to high.
struct Bar {
  std::string label;
  double value = 0, low = 0, high = 0;
};
struct BarChart {
  std::string title;
  std::string yLabel;
  std::vector<Bar> bars;
};

// A complete SVG document with the bars side by side from a zero baseline.
std::string RenderBarChartSvg(const BarChart& chart);

// Text with &, <, >, " and ' replaced by their XML entities.
std::string XmlEscape(const std::string& text);

// A coordinate or length as SVG attributes take it: one decimal.
std::string SvgNumber(double value);

// A tick label: up to four significant digits, no trailing zeros.
std::string TickLabel(double value);

}  // namespace report
