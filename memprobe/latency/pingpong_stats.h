#pragma once
// Statistics over the timed samples of the ping-pong measurements; portable.
#include <cstddef>
#include <vector>

namespace memprobe {

// Nanoseconds per round trip, in the order of the result matrices.
struct PingPongStats {
  double mean, median, p95, p99, min, max;
};

// Mean, minimum and maximum in one pass, then median, 95th and 99th
// percentile of the samples sorted ascending (the samples are sorted in
// place); all zeros for no samples.
PingPongStats SummariseRoundTrips(std::vector<double>& samples);

struct LatencyPercentiles {
  double median, p95, p99;
};

// Median, 95th and 99th percentile of the samples, sorted in place; zeros for
// no samples.
LatencyPercentiles PercentilesOf(std::vector<double>& samples);

// An empty array with room for `count` samples; raises BadAllocation when that
// room cannot be had.
std::vector<double> ReserveSamples(std::size_t count);

}  // namespace memprobe
