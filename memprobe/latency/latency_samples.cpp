#include "latency/latency_samples.h"

#include <algorithm>
#include <cmath>

namespace memprobe {

LatencyBins MakeLatencyBins(double histMinNs, double histMaxNs, std::int32_t binCount) {
  double range = histMaxNs - histMinNs;
  if (range <= 1.0) range = 100.0;
  const double width = range / binCount;
  return {histMinNs, 1.0 / width, binCount};
}

std::int32_t BinIndex(const LatencyBins& bins, double value) {
  const double index = (value - bins.minNs) * bins.perBin;
  // Compared as a double first: a huge or undefined index must not reach the
  // integer conversion.
  if (!(index >= 0.0)) return 0;
  if (index >= static_cast<double>(bins.count)) return bins.count - 1;
  return static_cast<std::int32_t>(index);
}

double PopulationStdDev(const double* values, std::size_t n, double sum) {
  const double mean = sum / static_cast<double>(n);
  double squares = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = values[i] - mean;
    squares += d * d;
  }
  return std::sqrt(squares / static_cast<double>(n));
}

double SelectPercentile(double* values, std::size_t n, double q) {
  if (n < 1) return 0.0;
  const double position = static_cast<double>(n - 1) * q;
  std::size_t rank = 0;
  if (position >= static_cast<double>(n - 1)) {
    rank = n - 1;
  } else if (position > 0.0) {
    rank = static_cast<std::size_t>(position);
  }
  std::nth_element(values, values + rank, values + n);
  return values[rank];
}

}  // namespace memprobe
