#pragma once
#include <cstddef>

namespace memprobe {

// Linear interpolation at position (n - 1) * q of an ascending-sorted array;
// 0.0 for an empty one. Taken as v[i] + f * (v[i + 1] - v[i]) and kept within
// [v[i], v[i + 1]]: the form v[i] * (1 - f) + v[i + 1] * f rounds each product
// on its own and can land one unit in the last place above v[i + 1] (two
// equal samples of 79.7146658852899 gave a 95th percentile above the 99th and
// above the largest sample). This form never leaves the pair and never falls
// as q grows.
inline double InterpolatedPercentile(const double* v, std::size_t n, double q) {
  if (n == 0) return 0.0;
  const double pos = static_cast<double>(n - 1) * q;
  if (!(pos > 0)) return v[0];
  const auto i = static_cast<std::size_t>(pos);
  const double f = pos - static_cast<double>(i);
  if (i >= n - 1 || f == 0.0) return v[i];
  const double low = v[i];
  const double high = v[i + 1];
  const double value = low + f * (high - low);
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

}  // namespace memprobe
