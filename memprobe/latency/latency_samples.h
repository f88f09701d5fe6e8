#pragma once
// What the sampled latency exports compute from their samples: the bins of a
// histogram, the running statistics, the population standard deviation and
// percentiles by selection. Portable.
#include <cstddef>
#include <cstdint>

namespace memprobe {

// Equal-width bins from minNs: bin b holds minNs + b * width <= value <
// minNs + (b + 1) * width. A range of 1 ns or less is taken as 100 ns.
struct LatencyBins {
  double minNs;
  double perBin;  // 1 / width
  std::int32_t count;
};

// The bins of [histMinNs, histMaxNs) cut into binCount (>= 1) pieces.
LatencyBins MakeLatencyBins(double histMinNs, double histMaxNs, std::int32_t binCount);

// The bin of `value`: (value - minNs) * perBin truncated toward zero, with
// everything below bin 0 (or not a number) in bin 0 and everything at or
// beyond the last bin's end in the last bin.
std::int32_t BinIndex(const LatencyBins& bins, double value);

// Sum, minimum (from 1e9), maximum (from 0.0) and the count of samples strictly
// above a threshold.
struct RunningStats {
  double sum = 0.0;
  double min = 1e9;
  double max = 0.0;
  std::int32_t above = 0;

  void Add(double value, double thresholdNs) {
    if (value > thresholdNs) ++above;
    sum += value;
    if (value < min) min = value;
    if (value > max) max = value;
  }
};

// Population standard deviation (divided by n, around the mean sum / n) of n
// >= 1 values.
double PopulationStdDev(const double* values, std::size_t n, double sum);

// The value of rank min(floor((n - 1) * q), n - 1) in ascending order, found
// by a selection that reorders `values`; no interpolation. 0.0 for n < 1. A
// negative rank (q < 0) is taken as 0.
double SelectPercentile(double* values, std::size_t n, double q);

}  // namespace memprobe
