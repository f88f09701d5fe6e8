/*
 * Turns measured latency results into text, CSV and SVG strings; nothing here touches a file. The
 * text and CSV formatters build their lines from Printf, Count and PadLeft. The SVG renderer puts
 * a document together from small fragment builders that share one fixed canvas and margin layout,
 * so bars, labels and the threshold line agree on coordinates. Fragment order matters because SVG
 * paints later elements over earlier ones.
 */
#include "latency_report.h"

#include <algorithm>
#include <cstdio>

#include "svg_plot.h"

namespace report {

namespace {

// The arguments are doubles, so `format` may hold at most three floating-point conversions;
// integers go through Count instead. Arguments the format doesn't use are ignored, and output past
// 127 characters is cut off.
std::string Printf(const char* format, double a, double b = 0, double c = 0) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

std::string Count(std::int64_t n) { return std::to_string(n); }

// Text already as wide as the column is returned whole: a long number pushes its line to the right
// but loses no digits.
std::string PadLeft(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The margins leave a plot area of 720 - 70 - 20 = 630 by 400 - 40 - 60 = 300 units, and hold the
// title, tick labels and axis names.
constexpr double kWidth = 720, kHeight = 400;
constexpr double kLeft = 70, kRight = 20, kTop = 40, kBottom = 60;

struct Frame {
  double plotW = kWidth - kLeft - kRight, plotH = kHeight - kTop - kBottom;
};

// Leaves the svg element open, so the caller has to append the closing tag. The white background
// comes first because anything painted before it would be hidden.
std::string Open(const std::string& title) {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + SvgNumber(kWidth) + "\" height=\"" +
                    SvgNumber(kHeight) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += "<text x=\"" + SvgNumber(kWidth / 2) + "\" y=\"24\" text-anchor=\"middle\" font-size=\"15\">" +
         XmlEscape(title) + "</text>\n";
  return svg;
}

// The frame has no fill, which lets it be drawn after the bars without covering them.
std::string Axes(const std::string& xLabel, const std::string& yLabel) {
  const Frame f;
  std::string svg = "<rect x=\"" + SvgNumber(kLeft) + "\" y=\"" + SvgNumber(kTop) + "\" width=\"" + SvgNumber(f.plotW) +
                    "\" height=\"" + SvgNumber(f.plotH) + "\" fill=\"none\" stroke=\"black\"/>\n";
  svg += "<text x=\"" + SvgNumber(kLeft + f.plotW / 2) + "\" y=\"" + SvgNumber(kHeight - 16) +
         "\" text-anchor=\"middle\">" + XmlEscape(xLabel) + "</text>\n";
  svg += "<text transform=\"translate(18," + SvgNumber(kTop + f.plotH / 2) + ") rotate(-90)\" text-anchor=\"middle\">" +
         XmlEscape(yLabel) + "</text>\n";
  return svg;
}

std::string Rect(double x, double y, double w, double h, const char* fill) {
  return "<rect x=\"" + SvgNumber(x) + "\" y=\"" + SvgNumber(y) + "\" width=\"" + SvgNumber(w) + "\" height=\"" +
         SvgNumber(h) + "\" fill=\"" + fill + "\"/>\n";
}

std::string Label(double x, double y, const char* anchor, const std::string& text) {
  return "<text x=\"" + SvgNumber(x) + "\" y=\"" + SvgNumber(y) + "\" text-anchor=\"" + anchor + "\">" +
         XmlEscape(text) + "</text>\n";
}

}  // namespace

std::string FormatHistogramText(const LatencyHistogram& h) {
  // The empty check keeps max_element's end iterator from being dereferenced.
  const std::int32_t fullest = h.counts.empty() ? 0 : std::max(0, *std::max_element(h.counts.begin(), h.counts.end()));
  std::int64_t total = 0;
  std::string out;
  for (std::size_t b = 0; b < h.counts.size(); ++b) {
    const double lo = h.minNs + static_cast<double>(b) * h.widthNs, hi = lo + h.widthNs;
    const std::int32_t n = h.counts[b];
    total += n;
    // Rounds up, so a bin with any samples shows at least one mark: with a fullest bin of 200, a
    // count of 1 gives (40 + 199) / 200 = 1 and a count of 0 gives 199 / 200 = 0. The product is
    // taken in 64 bits because n * 40 can exceed 32.
    const auto marks =
        fullest > 0 ? static_cast<std::size_t>((static_cast<std::int64_t>(n) * 40 + fullest - 1) / fullest) : 0;
    out += Printf("%8.1f - %8.1f ns ", lo, hi) + PadLeft(Count(n), 9) + "  " + std::string(marks, '#');
    // The range is half open, so a threshold on a shared edge flags the upper bin: with bins 50 to
    // 51 and 51 to 52, a threshold of 51 marks the second.
    if (h.thresholdNs >= lo && h.thresholdNs < hi) out += "  <- threshold";
    out += "\n";
  }
  out += "samples " + Count(total) +
         Printf(", min %.2f ns, mean %.2f ns, max %.2f ns\n", h.sampleMinNs, h.sampleMeanNs, h.sampleMaxNs);
  out += Printf("above %.2f ns: ", h.thresholdNs) + Count(h.aboveThreshold) + "\n";
  return out;
}

std::string RenderHistogramSvg(const LatencyHistogram& h, const std::string& title) {
  const Frame f;
  // Counting at least one bin keeps barW and px from dividing by zero when the histogram is empty.
  const double bins = static_cast<double>(std::max<std::size_t>(h.counts.size(), 1));
  const std::int32_t fullest = h.counts.empty() ? 0 : std::max(0, *std::max_element(h.counts.begin(), h.counts.end()));
  // Leaves headroom above the tallest bar: a fullest bin of 200 gives a top of 220, so its bar is
  // 200 / 220 of 300, about 273 units high.
  const double top = fullest > 0 ? fullest * 1.1 : 1.0;
  const double barW = f.plotW / bins;
  auto px = [&](double ns) { return kLeft + (ns - h.minNs) / (h.widthNs * bins) * f.plotW; };
  // SVG's y grows downwards, hence the 1 - count / top: a count of 0 lands at 340, the bottom of
  // the frame, and `top` at 40.
  auto py = [&](double count) { return kTop + (1 - count / top) * f.plotH; };

  std::string svg = Open(title);
  // About eight labelled edges along the axis, at whole bins.
  const std::size_t every = std::max<std::size_t>(1, h.counts.size() / 8);
  // The bound is inclusive because n bins have n + 1 edges. 50 bins give a step of 6 and labels at
  // edges 0, 6, up to 48; 15 bins give a step of 1 and 16 labels.
  for (std::size_t b = 0; b <= h.counts.size(); b += every) {
    const double ns = h.minNs + static_cast<double>(b) * h.widthNs;
    svg += Label(px(ns), kTop + f.plotH + 16, "middle", TickLabel(ns));
  }
  svg += Label(kLeft - 6, py(0) + 4, "end", "0");
  // Without the check, an all-zero histogram would get a second label on top of the "0" at the
  // baseline.
  if (fullest > 0) svg += Label(kLeft - 6, py(fullest) + 4, "end", TickLabel(fullest));
  for (std::size_t b = 0; b < h.counts.size(); ++b) {
    if (h.counts[b] <= 0) continue;
    const double x = kLeft + static_cast<double>(b) * barW;
    svg += Rect(x, py(h.counts[b]), barW, py(0) - py(h.counts[b]), "#1f77b4");
  }
  const double end = h.minNs + h.widthNs * bins;
  // Both ends count here, so a threshold exactly on the last edge still gets its line, although
  // the text form flags no bin for it.
  if (h.thresholdNs >= h.minNs && h.thresholdNs <= end) {
    const std::string x = SvgNumber(px(h.thresholdNs));
    svg += "<line x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + SvgNumber(kTop) + "\" y2=\"" + SvgNumber(kTop + f.plotH) +
           "\" stroke=\"#d62728\" stroke-width=\"2\" stroke-dasharray=\"6,3\"/>\n";
    svg += Label(px(h.thresholdNs) + 4, kTop + 14, "start", "threshold " + TickLabel(h.thresholdNs) + " ns");
  }
  // Drawn after the bars so that the frame's outline stays visible where they touch it.
  svg += Axes("ns per hop", "samples");
  svg += "</svg>\n";
  return svg;
}

std::string FormatSampleSummary(const SampleSummary& s) {
  std::string out = "samples " + Count(s.samples) + "\n";
  out += Printf("  min     %10.2f ns\n", s.minNs);
  out += Printf("  median  %10.2f ns\n", s.medianNs);
  out += Printf("  p95     %10.2f ns\n", s.p95Ns);
  out += Printf("  p99     %10.2f ns\n", s.p99Ns);
  out += Printf("  max     %10.2f ns\n", s.maxNs);
  out += Printf("  stddev  %10.2f ns\n", s.stdDevNs);
  // Multiplying by 100.0 first makes the division floating point: 3 of 2000 samples gives 0.150 %.
  // No samples gives 0 instead of a division by zero.
  const double share = s.samples > 0 ? 100.0 * s.aboveThreshold / s.samples : 0.0;
  out += Printf("above %.2f ns: ", s.thresholdNs) + Count(s.aboveThreshold) + Printf(" (%.3f %%)\n", share);
  return out;
}

std::string FormatSamplesCsv(const std::vector<double>& samplesNs) {
  std::string out = "sample,ns_per_hop\n";
  for (std::size_t i = 0; i < samplesNs.size(); ++i) out += std::to_string(i) + Printf(",%.3f\n", samplesNs[i]);
  return out;
}

}  // namespace report
