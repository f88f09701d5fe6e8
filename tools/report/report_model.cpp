#include "report_model.h"

#include <algorithm>

namespace report {

Summary Summarise(const std::vector<double>& values) {
  Summary s;
  if (values.empty()) return s;
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  const std::size_t n = sorted.size();
  s.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  s.min = sorted.front();
  s.max = sorted.back();
  s.spread = s.median != 0 ? (s.max - s.min) / s.median : 0;
  return s;
}

std::vector<const Figure*> AllFigures(const Report& r) {
  std::vector<const Figure*> out;
  for (const Section& s : r.sections) {
    for (const Figure& f : s.figures) out.push_back(&f);
  }
  return out;
}

}  // namespace report
