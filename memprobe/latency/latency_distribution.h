#pragma once
#include <cstdint>

namespace memprobe {

// The binned latency distribution inside a PinnedThreadScope on `cpu`: see
// MeasureLatencyDistribution in memprobe.h. Raises BadAllocation (scope
// ended) when the node buffer cannot be had.
void MeasureLatencyDistribution(std::uint64_t bufferMiB, std::int32_t hopsPerSample, std::int32_t samples,
                                std::int32_t cpu, std::uint32_t seed, double histMinNs, double histMaxNs,
                                std::int32_t binCount, std::int32_t* outHistogram, double* outMinNs, double* outMaxNs,
                                double* outMeanNs, std::int32_t* outAboveThresholdCount, double thresholdNs);

}  // namespace memprobe
