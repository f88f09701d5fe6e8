#include "report_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace report {

Summary Summarise(const std::vector<double>& values) {
  Summary s;
  if (values.empty()) return s;
  s.median = Median(values);
  s.min = *std::min_element(values.begin(), values.end());
  s.max = *std::max_element(values.begin(), values.end());
  s.spread = s.median != 0 ? (s.max - s.min) / s.median : 0;
  s.interval = MedianIntervalOf(values);
  return s;
}

double MajoritySpread(const std::vector<double>& values) {
  if (values.size() < 2) return 0;
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t m = std::max<std::size_t>(2, sorted.size() / 2 + 1);
  double best = -1;
  for (std::size_t k = 0; k + m <= sorted.size(); ++k) {
    const std::vector<double> window(sorted.begin() + static_cast<std::ptrdiff_t>(k),
                                     sorted.begin() + static_cast<std::ptrdiff_t>(k + m));
    const Summary s = Summarise(window);
    const double spread = s.median != 0 ? (s.max - s.min) / std::abs(s.median) : (s.max > s.min ? 1e300 : 0);
    if (best < 0 || spread < best) best = spread;
  }
  return best;
}

double CountThreshold(double median) {
  return median > 0 ? std::max(kTailThreshold, 3 / std::sqrt(median)) : kTailThreshold;
}

Stability StabilityOf(const Figure& f) {
  if (!f.notAvailable.empty()) return Stability::kNotAvailable;
  return MajoritySpread(f.repetitions) <= f.threshold ? Stability::kStable : Stability::kNoisy;
}

const char* StabilityText(Stability s) {
  switch (s) {
    case Stability::kStable:
      return "stable";
    case Stability::kNoisy:
      return "noisy";
    case Stability::kNotAvailable:
      break;
  }
  return "not available";
}

bool IsBusy(const Busy& b) {
  return b.available && (b.beforePercent >= b.thresholdPercent || b.duringPercent >= b.thresholdPercent);
}

Busy BusyFrom(const ProcessorTimes& waitStart, const ProcessorTimes& runStart, const ProcessorTimes& runEnd,
              double thresholdPercent, const std::string& source) {
  Busy b;
  b.thresholdPercent = thresholdPercent;
  b.source = source;
  const double waitTotal = runStart.total - waitStart.total, runTotal = runEnd.total - runStart.total;
  if (!waitStart.available || !runStart.available || !runEnd.available || waitTotal <= 0 || runTotal <= 0) {
    b.note = "not available on this platform: the system reports no processor busy time";
    return b;
  }
  b.available = true;
  // Work of other programs: the system's busy time less this process's own.
  auto other = [](const ProcessorTimes& a, const ProcessorTimes& z) {
    return std::max(0.0, (z.busy - a.busy) - (z.own - a.own));
  };
  b.beforePercent = 100 * other(waitStart, runStart) / waitTotal;
  b.duringPercent = 100 * other(runStart, runEnd) / runTotal;
  b.beforeSeconds = runStart.wall - waitStart.wall;
  b.duringSeconds = runEnd.wall - runStart.wall;
  return b;
}

std::vector<const Figure*> AllFigures(const Report& r) {
  std::vector<const Figure*> out;
  for (const Section& s : r.sections) {
    for (const Figure& f : s.figures) out.push_back(&f);
  }
  return out;
}

std::vector<const Figure*> UnsettledFigures(const Report& r) {
  std::vector<const Figure*> out;
  for (const Figure* f : AllFigures(r)) {
    if (StabilityOf(*f) == Stability::kNoisy) out.push_back(f);
  }
  return out;
}

std::vector<std::string> Warnings(const Report& r) {
  std::vector<std::string> out;
  char line[400];
  if (IsBusy(r.busy)) {
    std::snprintf(line, sizeof line,
                  "The machine was busy: other work took %.0f %% of all processors' time before the run and %.0f %% "
                  "during it (warning at %.0f %%). Its figures may be slower and noisier than this machine can do.",
                  r.busy.beforePercent, r.busy.duringPercent, r.busy.thresholdPercent);
    out.push_back(line);
  }
  const std::size_t unsettled = UnsettledFigures(r).size();
  if (unsettled > 0) {
    std::snprintf(line, sizeof line, "%zu figure%s did not settle within the repetitions and the time budget.",
                  unsettled, unsettled == 1 ? "" : "s");
    out.push_back(line);
  }
  for (const StageRecord& s : r.stages) {
    if (s.status == "failed") out.push_back("Stage " + s.name + " failed: " + s.note);
  }
  return out;
}

}  // namespace report
