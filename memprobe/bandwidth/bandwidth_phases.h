#pragma once
// The three timed phases of the streaming bandwidth measurement (write, read,
// copy) over two caller-owned arrays, with the kernels chosen for the
// processor. Portable (x86-64).
#include <cstddef>
#include <cstdint>

namespace memprobe {

// Bytes per buffer of `mib` MiB; BadAllocation when that does not fit 64 bits.
std::uint64_t BandwidthBufferBytes(std::uint64_t mib);

// (bytes / ns) x 1e9 / 2^30 in double precision, in that order; 0.0 when no
// time has passed (a clock too coarse for the work gives no figure, not an
// infinite one).
double GiBPerSecond(double bytes, std::int64_t ns);

// The kernels of one measurement; flush is null when the read passes do not
// flush.
struct BandwidthKernels {
  void (*store)(std::int32_t* data, std::size_t n, std::int32_t value);
  void (*copy)(std::int32_t* target, const std::int32_t* source, std::size_t n);
  void (*flush)(const void* data, std::size_t bytes);
};

// The kernels for these options on a processor with AVX2: non-temporal stores
// when asked; `machineFlush` (the processor's flush) before each read pass
// when asked.
BandwidthKernels SelectBandwidthKernels(bool nonTemporal, bool flushBeforeRead,
                                        void (*machineFlush)(const void* data, std::size_t bytes));

struct BandwidthRun {
  std::int64_t checksum;   // everything the read passes loaded
  std::int32_t passCount;  // passes counted by the write and copy phases
};

// Write: `iterations` passes storing 12345 into target; read: `iterations`
// passes summing target (flushed first when kernels.flush is set); copy:
// `iterations` passes copying source into target. Each phase is timed as a
// whole with now() (nanoseconds) and its GiB/s stored as soon as it ends, in
// the order write, read, copy; copy counts the bytes read plus the bytes
// written. iterations >= 1, n >= 1, both arrays 64-byte aligned.
BandwidthRun RunBandwidthPhases(std::int32_t* source, std::int32_t* target, std::size_t n, std::int32_t iterations,
                                const BandwidthKernels& kernels, std::int64_t (*now)(), double* outReadGiBps,
                                double* outWriteGiBps, double* outCopyGiBps);

inline constexpr std::int32_t kBandwidthFillValue = 12345;

}  // namespace memprobe
