#pragma once
// The workload-shaped probes that run on the calling thread alone. Each runs
// inside a PinnedThreadScope on `cpu` (ended on every way out) and frees every
// buffer before it returns or raises; BadAllocation when a buffer or sample
// array cannot be had (also for sizes whose byte count does not fit 64 bits),
// VectorTooLong for counts no array can hold.
#include <cstdint>

namespace memprobe {

// Extra nanoseconds per dependent load over an L1-resident baseline for
// loads to unvisited lines of one small window (local) and of a large buffer
// whose consecutive loads never share a window (scattered), both from flushed
// memory: median and 99th percentile (at least 0.0), and the samples above
// thresholdNs. bufferMiB = 0 or samples <= 0: nothing written; otherwise the
// non-null results start at 0 and hopsPerSample <= 0 leaves them there.
void MeasureLocalScatteredPattern(std::uint64_t bufferMiB, std::int32_t hopsPerSample, std::int32_t samples,
                                  std::int32_t cpu, std::uint64_t windowBytes, std::int32_t seed, double thresholdNs,
                                  double* outLocalMedianPenaltyNs, double* outScatteredMedianPenaltyNs,
                                  double* outLocalP99PenaltyNs, double* outScatteredP99PenaltyNs,
                                  std::int32_t* outLocalSlowCount, std::int32_t* outScatteredSlowCount);

// The 99.9th percentile and the largest of `samples` single dependent loads
// in nanoseconds over a closed random chain of bufferMiB MiB. Either pointer
// null: nothing written, nothing built; otherwise both start at 0.0 and stay
// there for bufferMiB = 0 or samples = 0. A negative samples is rejected by
// the sample reservation with VectorTooLong.
void MeasureDramRefreshImpact(std::uint64_t bufferMiB, std::int32_t samples, std::int32_t cpu, std::int32_t seed,
                              double* outP999Ns, double* outMaxNs);

// GiB/s of reads interleaved with non-temporal writes 32 bytes at a time in
// the ratio of `mode` (0: 1:1, 1: 2:1, other: 4:1), reads plus writes counted,
// over `passes` passes of two bufferMiB MiB buffers; 0.0 for bufferMiB = 0,
// passes <= 0 or a processor without AVX2.
double MeasureRwTurnaround(std::uint64_t bufferMiB, std::int32_t mode, std::int32_t passes, std::int32_t cpu);

// Parallel nanoseconds per hop (mean, median, 95th, 99th percentile) of up to
// 32 disjoint random chains walked together, the efficiency against one chain
// walked alone (between 1 and the chain count) and the equivalent 64-byte line
// rate in GiB/s. Every non-null result starts at 0.0 and stays there for
// bufferMiB = 0 or samples <= 0.
void MeasureMlpEfficiency(std::uint64_t bufferMiB, std::int32_t chains, std::int32_t hopsPerChain, std::int32_t samples,
                          std::int32_t cpu, std::uint32_t seed, bool warm, double* outMeanNsPerHop,
                          double* outP50NsPerHop, double* outP95NsPerHop, double* outP99NsPerHop, double* outEfficiency,
                          double* outLineGiBps);

}  // namespace memprobe
