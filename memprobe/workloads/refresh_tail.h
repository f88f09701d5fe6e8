#pragma once
// The extreme tail of single-load latencies.
#include <cstddef>

#include "statistics/percentile.h"

namespace memprobe {

struct RefreshTail {
  double p999Ns;
  double maxNs;
};

// The 99.9th percentile (interpolated at position (count - 1) x 0.999) and the
// largest of ascending-sorted samples; both 0.0 for none.
inline RefreshTail RefreshTailOfSorted(const double* sorted, std::size_t count) {
  if (count == 0) return {0.0, 0.0};
  return {InterpolatedPercentile(sorted, count, 0.999), sorted[count - 1]};
}

}  // namespace memprobe
