#pragma once
// Text, CSV and SVG forms of the sampled latency and bandwidth results that
// probe prints: the binned histogram, the raw-sample summary and the three
// bandwidth figures (drawn with RenderBarChartSvg). Portable.
#include <cstdint>
#include <string>
#include <vector>

namespace report {

// A histogram as the distribution export fills it: counts[b] holds the
// samples in [minNs + b * widthNs, minNs + (b + 1) * widthNs), with bin 0 and
// the last bin also holding everything beyond them.
struct LatencyHistogram {
  double minNs = 0, widthNs = 1;
  std::vector<std::int32_t> counts;
  double thresholdNs = 0;
  std::int32_t aboveThreshold = 0;
  double sampleMinNs = 0, sampleMaxNs = 0, sampleMeanNs = 0;
};

// One line per bin ("  50.0 -   51.0 ns      12  ####"), bars scaled to the
// fullest bin (40 marks), the bin that holds the threshold flagged, then the
// minimum, mean, maximum and the count above the threshold.
std::string FormatHistogramText(const LatencyHistogram& h);

// The histogram as bars over the nanosecond axis, with the threshold drawn as
// a labelled vertical line where it falls inside the bins.
std::string RenderHistogramSvg(const LatencyHistogram& h, const std::string& title);

// What the raw-sample export reports besides the samples.
struct SampleSummary {
  std::int32_t samples = 0;
  double minNs = 0, medianNs = 0, p95Ns = 0, p99Ns = 0, maxNs = 0, stdDevNs = 0;
  double thresholdNs = 0;
  std::int32_t aboveThreshold = 0;
};

// Aligned "name  value ns" lines, the count above the threshold with its share.
std::string FormatSampleSummary(const SampleSummary& s);

// "sample,ns_per_hop" then one row per sample in the order given, with three
// decimals.
std::string FormatSamplesCsv(const std::vector<double>& samplesNs);

}  // namespace report
