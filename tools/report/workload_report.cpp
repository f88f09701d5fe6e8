/*
 * Turns measured figures into fixed-width text and a line plot. Each text function builds its
 * lines through one printf-style helper and returns them as a string, leaving printing to the
 * caller. The figures are taken as given: nothing is computed here beyond the ideal line of the
 * plot.
 */
#include "workload_report.h"

#include <cstdarg>
#include <cstdio>

namespace report {

namespace {

// The attribute lets the compiler check the arguments, from the second on, against the format
// string in the first.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Printf(const char* format, ...) {
  // One call yields at most 255 characters, since vsnprintf cuts off what does not fit and still
  // ends the text with a null. Tables are therefore built a line at a time.
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace

std::string FormatLocalScattered(const LocalScatteredFigures& f, double thresholdNs) {
  // Header and rows share the widths 10, 14, 14 and 10; change them together or the columns drift
  // apart.
  std::string out = Printf("%-10s  %14s  %14s  %10s\n", "pattern", "median +ns", "p99 +ns", "slow");
  out += Printf("%-10s  %14.2f  %14.2f  %10d\n", "local", f.localMedian, f.localP99, f.localSlow);
  out += Printf("%-10s  %14.2f  %14.2f  %10d\n", "scattered", f.scatteredMedian, f.scatteredP99, f.scatteredSlow);
  out += Printf("(ns per load over an L1-resident chain; slow: samples above %.1f ns per load)\n", thresholdNs);
  return out;
}

std::string FormatStutter(const StutterFigures& f) {
  return Printf("%d %s at %d %%: median %.2f ns, p99 %.2f ns per access, %.2f %% of frames stutter\n", f.workers,
                f.workers == 1 ? "worker" : "workers", f.intensity, f.medianNs, f.p99Ns, f.stutterPercent);
}

std::string FormatRefreshTail(double p999Ns, double maxNs) {
  return Printf("single loads: p99.9 %.1f ns, max %.1f ns\n", p999Ns, maxNs);
}

std::string FormatMlpTable(const std::vector<MlpRow>& rows) {
  // With no rows the result is this header alone.
  std::string out = Printf("%6s  %10s  %10s  %10s  %10s  %10s  %10s\n", "chains", "mean ns", "p50 ns", "p95 ns",
                           "p99 ns", "efficiency", "line GiB/s");
  for (const MlpRow& r : rows) {
    out += Printf("%6d  %10.2f  %10.2f  %10.2f  %10.2f  %10.2f  %10.2f\n", r.chains, r.meanNs, r.p50Ns, r.p95Ns,
                  r.p99Ns, r.efficiency, r.lineGiBps);
  }
  return out;
}

LinePlot MlpEfficiencyPlot(const std::vector<MlpRow>& rows) {
  LinePlot plot{.title = "Memory-level parallelism",
                .xLabel = "chains walked together (log scale)",
                .yLabel = "efficiency (lone hops per hop time)",
                .logX = true};
  Series measured{.name = "measured"};
  Series ideal{.name = "ideal"};
  for (const MlpRow& r : rows) {
    measured.points.emplace_back(r.chains, r.efficiency);
    // Ideally n chains do n times the work of one, so y equals x: 4 chains give the point (4, 4).
    ideal.points.emplace_back(r.chains, r.chains);
  }
  // The measured series goes first; the tests look the two up by position.
  plot.series.push_back(measured);
  plot.series.push_back(ideal);
  return plot;
}

}  // namespace report
