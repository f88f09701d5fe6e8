#include "latency/pingpong_stats.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "abi/errors.h"
#include "statistics/percentile.h"

namespace memprobe {

PingPongStats SummariseRoundTrips(std::vector<double>& samples) {
  if (samples.empty()) return {};
  double sum = 0.0;
  double lo = std::numeric_limits<double>::infinity();
  double hi = 0.0;
  for (double s : samples) {
    sum += s;
    lo = std::min(lo, s);
    hi = std::max(hi, s);
  }
  const LatencyPercentiles p = PercentilesOf(samples);
  return {sum / static_cast<double>(samples.size()), p.median, p.p95, p.p99, lo, hi};
}

LatencyPercentiles PercentilesOf(std::vector<double>& samples) {
  std::sort(samples.begin(), samples.end());
  const double* v = samples.data();
  const std::size_t n = samples.size();
  return {InterpolatedPercentile(v, n, 0.5), InterpolatedPercentile(v, n, 0.95), InterpolatedPercentile(v, n, 0.99)};
}

std::vector<double> ReserveSamples(std::size_t count) {
  std::vector<double> samples;
  try {
    samples.reserve(count);
  } catch (const std::bad_alloc&) {
    throw BadAllocation();
  } catch (const std::length_error&) {
    throw BadAllocation();
  }
  return samples;
}

}  // namespace memprobe
