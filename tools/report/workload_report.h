#pragma once
// The text and charts probe prints for the workload probes and game-like
// bandwidth. Portable, so it is tested on the build machine as well.
#include <cstdint>
#include <string>
#include <vector>

#include "svg_plot.h"

namespace report {

struct LocalScatteredFigures {
  double localMedian, scatteredMedian, localP99, scatteredP99;  // ns per load over the baseline
  std::int32_t localSlow, scatteredSlow;
};
// Two rows (local, scattered) of median and p99 penalty and slow samples.
std::string FormatLocalScattered(const LocalScatteredFigures& f, double thresholdNs);

struct StutterFigures {
  std::int32_t workers, intensity;
  double medianNs, p99Ns, stutterPercent;
};
std::string FormatStutter(const StutterFigures& f);

// One line: p99.9 and max in ns.
std::string FormatRefreshTail(double p999Ns, double maxNs);

struct MlpRow {
  std::int32_t chains;
  double meanNs, p50Ns, p95Ns, p99Ns, efficiency, lineGiBps;
};
// One row per chain count: ns per hop, efficiency and line rate.
std::string FormatMlpTable(const std::vector<MlpRow>& rows);
// Efficiency against the chain count (log scale), with the ideal line y = x.
LinePlot MlpEfficiencyPlot(const std::vector<MlpRow>& rows);

}  // namespace report
