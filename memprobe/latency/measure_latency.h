#pragma once
#include <cstdint>

namespace memprobe {

// Mean nanoseconds per dependent load over an open random chain covering
// bufferMiB MiB, inside a PinnedThreadScope on `cpu`, through the table in
// force and its cached frequency; 0.0 when nothing was measured. Raises BadAllocation (scope already ended) when the
// buffer cannot be had, including sizes that overflow 64 bits.
double MeasureLatency(std::uint64_t bufferMiB, std::int32_t iterations, std::int32_t cpu, std::uint32_t seed);

}  // namespace memprobe
