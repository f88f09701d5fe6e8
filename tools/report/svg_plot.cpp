/*
 * Draws line plots and bar charts as complete SVG documents on a fixed canvas of 720 by 440. Each
 * renderer first scans its data for the value range, builds an Axis from it, and then maps data to
 * canvas coordinates through small lambdas that scale Axis::Fraction to the plot area. The output
 * is one string built in painting order, since SVG draws later elements over earlier ones:
 * background, title and grid come before the data. Ticks picks the round values for the grid
 * lines, and text from the caller passes through XmlEscape.
 */
#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace report {

std::string XmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is looked at once and the entities go to a separate string, so the & of
  // an added entity is not escaped again. Text that already holds entities is escaped once more:
  // "&lt;" becomes "&amp;lt;".
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string SvgNumber(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

std::string TickLabel(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g", value);
  return buffer;
}

namespace {

constexpr double kWidth = 720, kHeight = 440;
constexpr double kLeft = 70, kRight = 20, kTop = 40, kBottom = 60;
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b"};

// Maps a value to its share of the axis, 0 at lo and 1 at hi. lo and hi must differ, or the
// division is by zero; a log axis also needs lo, hi and v above 0. On a log axis from 1 to 100, 10
// lies at 0.5.
struct Axis {
  double lo, hi;
  bool log;
  double Fraction(double v) const {
    if (log) return (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo));
    return (v - lo) / (hi - lo);
  }
};

std::vector<double> Ticks(const Axis& axis) {
  std::vector<double> ticks;
  if (axis.log) {
    // Starts at the power of ten at or below lo and offers 1, 2 and 5 times each decade: 1 to 100
    // gives 1, 2, 5, 10, 20, 50, 100. The small tolerances keep a tick at either end that rounding
    // has pushed just outside.
    for (double t = std::pow(10.0, std::floor(std::log10(axis.lo))); t <= axis.hi * 1.0001; t *= 10) {
      for (double m : {1.0, 2.0, 5.0}) {
        if (t * m >= axis.lo * 0.9999 && t * m <= axis.hi * 1.0001) ticks.push_back(t * m);
      }
    }
    return ticks;
  }
  const double span = axis.hi - axis.lo;
  // Aims at six steps and rounds the step up to 1, 2, 5 or 10 times a power of ten, so at most
  // seven ticks result. For 0 to 5.5, raw is 0.917 and magnitude 0.1; 0.5 is too small, so step
  // becomes 1 and the ticks run from 0 to 5.
  const double raw = span / 6;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (magnitude * m >= raw) {
      step = magnitude * m;
      break;
    }
  }
  // The first tick is the lowest multiple of step not below lo; the slack of 1e-9 steps keeps a
  // last tick that repeated addition has carried slightly past hi.
  for (double t = std::ceil(axis.lo / step) * step; t <= axis.hi + step * 1e-9; t += step) ticks.push_back(t);
  return ticks;
}

}  // namespace

std::string RenderLinePlotSvg(const LinePlot& plot) {
  double xLo = std::numeric_limits<double>::infinity(), xHi = -xLo;
  double yHi = 0;
  for (const Series& s : plot.series) {
    for (auto [x, y] : s.points) {
      // log10 has no finite value here, so the loops below that call px on data repeat this same
      // test.
      if (plot.logX && x <= 0) continue;
      xLo = std::min(xLo, x);
      xHi = std::max(xHi, x);
      yHi = std::max(yHi, y);
    }
    for (auto [lo, hi] : s.band) yHi = std::max(yHi, hi);
  }
  // Marks widen the x range, so a cache smaller than the first size still shows.
  for (const Mark& m : plot.marks) {
    if (plot.logX && m.x <= 0) continue;
    xLo = std::min(xLo, m.x);
    xHi = std::max(xHi, m.x);
  }
  // Without a usable x, xLo is still above xHi, and both become 1. A single x then gets room on
  // both sides, as Axis cannot divide by a zero span: 8 becomes 4 to 16 on a log axis and 7 to 9
  // on a linear one.
  if (!(xLo <= xHi)) xLo = xHi = 1;
  if (xLo == xHi) {
    xLo = plot.logX ? xLo / 2 : xLo - 1;
    xHi = plot.logX ? xHi * 2 : xHi + 1;
  }
  if (yHi <= 0) yHi = 1;
  const Axis xAxis{.lo = xLo, .hi = xHi, .log = plot.logX};
  const Axis yAxis{.lo = 0, .hi = yHi * 1.1, .log = false};
  const double plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
  auto px = [&](double x) { return kLeft + xAxis.Fraction(x) * plotW; };
  // SVG y grows downwards, so the fraction is turned over: y = 0 lands on the bottom edge of the
  // frame, at 380.
  auto py = [&](double y) { return kTop + (1 - yAxis.Fraction(y)) * plotH; };

  std::string svg;
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + SvgNumber(kWidth) + "\" height=\"" +
         SvgNumber(kHeight) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + SvgNumber(kWidth / 2) + "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">" +
         XmlEscape(plot.title) + "</text>\n";
  for (double t : Ticks(xAxis)) {
    svg += "<line x1=\"" + SvgNumber(px(t)) + "\" x2=\"" + SvgNumber(px(t)) + "\" y1=\"" + SvgNumber(kTop) +
           "\" y2=\"" + SvgNumber(kTop + plotH) + "\" stroke=\"#ddd\"/>\n";
    svg += "<text x=\"" + SvgNumber(px(t)) + "\" y=\"" + SvgNumber(kTop + plotH + 16) + "\" text-anchor=\"middle\">" +
           XmlEscape(TickLabel(t)) + "</text>\n";
  }
  for (double t : Ticks(yAxis)) {
    svg += "<line x1=\"" + SvgNumber(kLeft) + "\" x2=\"" + SvgNumber(kLeft + plotW) + "\" y1=\"" + SvgNumber(py(t)) +
           "\" y2=\"" + SvgNumber(py(t)) + "\" stroke=\"#ddd\"/>\n";
    svg += "<text x=\"" + SvgNumber(kLeft - 6) + "\" y=\"" + SvgNumber(py(t) + 4) + "\" text-anchor=\"end\">" +
           XmlEscape(TickLabel(t)) + "</text>\n";
  }
  svg += "<rect x=\"" + SvgNumber(kLeft) + "\" y=\"" + SvgNumber(kTop) + "\" width=\"" + SvgNumber(plotW) +
         "\" height=\"" + SvgNumber(plotH) + "\" fill=\"none\" stroke=\"black\"/>\n";
  svg += "<text x=\"" + SvgNumber(kLeft + plotW / 2) + "\" y=\"" + SvgNumber(kHeight - 16) +
         "\" text-anchor=\"middle\">" + XmlEscape(plot.xLabel) + "</text>\n";
  svg += "<text transform=\"translate(18," + SvgNumber(kTop + plotH / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
         XmlEscape(plot.yLabel) + "</text>\n";

  for (const Mark& m : plot.marks) {
    if (plot.logX && m.x <= 0) continue;
    svg += "<line class=\"mark\" x1=\"" + SvgNumber(px(m.x)) + "\" x2=\"" + SvgNumber(px(m.x)) + "\" y1=\"" +
           SvgNumber(kTop) + "\" y2=\"" + SvgNumber(kTop + plotH) + "\" stroke=\"#888\" stroke-dasharray=\"4 3\"/>\n";
    svg += "<text x=\"" + SvgNumber(px(m.x) + 3) + "\" y=\"" + SvgNumber(kTop + plotH - 6) + "\" fill=\"#555\">" +
           XmlEscape(m.label) + "</text>\n";
  }

  std::size_t index = 0;
  for (const Series& s : plot.series) {
    const char* colour = kColours[index % (sizeof kColours / sizeof kColours[0])];
    // A band whose length differs from that of the points is not drawn, as the two are paired by
    // index.
    if (s.band.size() == s.points.size() && !s.band.empty()) {
      std::string upper, lower;
      for (std::size_t k = 0; k < s.points.size(); ++k) {
        const double x = s.points[k].first;
        if (plot.logX && x <= 0) continue;
        upper += SvgNumber(px(x)) + "," + SvgNumber(py(s.band[k].second)) + " ";
        // Prepending reverses the lower edge, so the polygon runs out along the highs and back
        // along the lows. Appending both would make its outline cross itself.
        lower = SvgNumber(px(x)) + "," + SvgNumber(py(s.band[k].first)) + " " + lower;
      }
      svg += "<polygon class=\"band\" fill=\"" + std::string(colour) + "\" fill-opacity=\"0.2\" points=\"" + upper +
             lower + "\"/>\n";
    }
    std::string points;
    for (auto [x, y] : s.points) {
      if (plot.logX && x <= 0) continue;
      points += SvgNumber(px(x)) + "," + SvgNumber(py(y)) + " ";
      svg +=
          "<circle cx=\"" + SvgNumber(px(x)) + "\" cy=\"" + SvgNumber(py(y)) + "\" r=\"3\" fill=\"" + colour + "\"/>\n";
    }
    svg += "<polyline fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"2\" points=\"" + points +
           "\"/>\n";
    svg += "<text x=\"" + SvgNumber(kLeft + 10) + "\" y=\"" + SvgNumber(kTop + 16 + 16 * static_cast<double>(index)) +
           "\" fill=\"" + colour + "\">" + XmlEscape(s.name) + "</text>\n";
    ++index;
  }
  svg += "</svg>\n";
  return svg;
}

std::string RenderBarChartSvg(const BarChart& chart) {
  double yHi = 0;
  for (const Bar& b : chart.bars) yHi = std::max({yHi, b.value, b.high});
  if (yHi <= 0) yHi = 1;
  const Axis yAxis{.lo = 0, .hi = yHi * 1.1, .log = false};
  const double plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
  auto py = [&](double y) { return kTop + (1 - yAxis.Fraction(y)) * plotH; };
  const double slot = chart.bars.empty() ? plotW : plotW / static_cast<double>(chart.bars.size());

  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + SvgNumber(kWidth) + "\" height=\"" +
                    SvgNumber(kHeight) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + SvgNumber(kWidth / 2) + "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">" +
         XmlEscape(chart.title) + "</text>\n";
  for (double t : Ticks(yAxis)) {
    svg += "<line x1=\"" + SvgNumber(kLeft) + "\" x2=\"" + SvgNumber(kLeft + plotW) + "\" y1=\"" + SvgNumber(py(t)) +
           "\" y2=\"" + SvgNumber(py(t)) + "\" stroke=\"#ddd\"/>\n";
    svg += "<text x=\"" + SvgNumber(kLeft - 6) + "\" y=\"" + SvgNumber(py(t) + 4) + "\" text-anchor=\"end\">" +
           XmlEscape(TickLabel(t)) + "</text>\n";
  }
  for (std::size_t k = 0; k < chart.bars.size(); ++k) {
    const Bar& b = chart.bars[k];
    // Each bar is centred in its slot and fills 60 % of it. Three bars have slots of 210, centres
    // at 175, 385 and 595, and a width of 126.
    const double mid = kLeft + slot * (static_cast<double>(k) + 0.5);
    const double w = slot * 0.6;
    svg += "<rect class=\"bar\" x=\"" + SvgNumber(mid - w / 2) + "\" y=\"" + SvgNumber(py(b.value)) + "\" width=\"" +
           SvgNumber(w) + "\" height=\"" + SvgNumber(py(0) - py(b.value)) + "\" fill=\"" + kColours[0] + "\"><title>" +
           XmlEscape(b.label + ": " + TickLabel(b.value)) + "</title></rect>\n";
    // One path with three strokes: the stem from low to high, then a cap half a bar wide at each
    // end.
    svg += "<path class=\"whisker\" stroke=\"black\" fill=\"none\" d=\"M" + SvgNumber(mid) + " " +
           SvgNumber(py(b.low)) + "V" + SvgNumber(py(b.high)) + "M" + SvgNumber(mid - w / 4) + " " +
           SvgNumber(py(b.low)) + "h" + SvgNumber(w / 2) + "M" + SvgNumber(mid - w / 4) + " " + SvgNumber(py(b.high)) +
           "h" + SvgNumber(w / 2) + "\"/>\n";
    svg += "<text x=\"" + SvgNumber(mid) + "\" y=\"" + SvgNumber(kTop + plotH + 16) + "\" text-anchor=\"middle\">" +
           XmlEscape(b.label) + "</text>\n";
  }
  svg += "<rect x=\"" + SvgNumber(kLeft) + "\" y=\"" + SvgNumber(kTop) + "\" width=\"" + SvgNumber(plotW) +
         "\" height=\"" + SvgNumber(plotH) + "\" fill=\"none\" stroke=\"black\"/>\n";
  svg += "<text transform=\"translate(18," + SvgNumber(kTop + plotH / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
         XmlEscape(chart.yLabel) + "</text>\n";
  svg += "</svg>\n";
  return svg;
}

}  // namespace report
