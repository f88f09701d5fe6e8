#pragma once
// Small SVG charts for probe's reports: a line plot with an optional log-scaled
// x axis. Portable, so it is tested on the build machine as well.
#include <string>
#include <utility>
#include <vector>

namespace report {

struct Series {
  std::string name;
  std::vector<std::pair<double, double>> points;  // (x, y)
};

struct LinePlot {
  std::string title;
  std::string xLabel;
  std::string yLabel;
  bool logX = false;
  std::vector<Series> series;
};

// A complete SVG document; text is XML-escaped. Points with x <= 0 are left
// out of a log-scaled plot.
std::string RenderLinePlotSvg(const LinePlot& plot);

// Text with &, <, >, " and ' replaced by their XML entities.
std::string XmlEscape(const std::string& text);

// A coordinate or length as SVG attributes take it: one decimal.
std::string SvgNumber(double value);

// A tick label: up to four significant digits, no trailing zeros.
std::string TickLabel(double value);

}  // namespace report
