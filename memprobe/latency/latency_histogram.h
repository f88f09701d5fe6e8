#pragma once
#include <cstdint>

namespace memprobe {

// The raw latency samples and their statistics inside a PinnedThreadScope on
// `cpu`: see MeasureLatencyHistogram in memprobe.h. Raises BadAllocation
// (scope ended) when the node buffer or the percentile copy cannot be had;
// an internal sample array that cannot be had ends the call quietly.
void MeasureLatencyHistogram(std::uint64_t bufferMiB, std::int32_t hopsPerSample, std::int32_t samples,
                             std::int32_t cpu, std::uint32_t seed, double thresholdNs, double* samplesOut,
                             double* outMinNs, double* outMaxNs, double* outStdDevNs,
                             std::int32_t* outAboveThresholdCount, double* outMedianNs, double* outP95Ns,
                             double* outP99Ns);

// The median of 400,000 samples (threshold 10,000 ns, the inner call not
// pinned again) plus 5 ns, inside a PinnedThreadScope on `cpu`; 5.0 when the
// inner call measures nothing.
double CalibrateStableThreshold(std::uint64_t bufferMiB, std::int32_t hopsPerSample, std::int32_t cpu,
                                std::uint32_t seed);

}  // namespace memprobe
