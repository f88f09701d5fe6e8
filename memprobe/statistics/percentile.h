#pragma once
#include <cstddef>

namespace memprobe {

// Linear interpolation at position (n - 1) * q of an ascending-sorted array;
// 0.0 for an empty one.
inline double InterpolatedPercentile(const double* v, std::size_t n, double q) {
  if (n == 0) return 0.0;
  const double pos = static_cast<double>(n - 1) * q;
  if (!(pos > 0)) return v[0];
  const auto i = static_cast<std::size_t>(pos);
  const double f = pos - static_cast<double>(i);
  if (i < n - 1) return v[i] * (1.0 - f) + v[i + 1] * f;
  return v[i];
}

}  // namespace memprobe
