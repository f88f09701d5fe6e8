#include "bandwidth/bandwidth_phases.h"

#include <atomic>
#include <limits>

#include "abi/errors.h"
#include "bandwidth/stream_kernels.h"

namespace memprobe {

std::uint64_t BandwidthBufferBytes(std::uint64_t mib) {
  constexpr std::uint64_t kMiB = 1048576;
  if (mib > std::numeric_limits<std::uint64_t>::max() / kMiB) throw BadAllocation();
  return mib * kMiB;
}

double GiBPerSecond(double bytes, std::int64_t ns) {
  if (ns <= 0) return 0.0;
  return bytes / static_cast<double>(ns) * 1e9 * 9.313225746154785e-10;
}

BandwidthKernels SelectBandwidthKernels(bool nonTemporal, bool flushBeforeRead,
                                        void (*machineFlush)(const void* data, std::size_t bytes)) {
  BandwidthKernels kernels{StoreValue, CopyValues, nullptr};
  if (nonTemporal) {
    kernels.store = StoreValueNonTemporal;
    kernels.copy = CopyValuesNonTemporal;
  }
  if (flushBeforeRead) kernels.flush = machineFlush;
  return kernels;
}

BandwidthRun RunBandwidthPhases(std::int32_t* source, std::int32_t* target, std::size_t n, std::int32_t iterations,
                                const BandwidthKernels& kernels, std::int64_t (*now)(), double* outReadGiBps,
                                double* outWriteGiBps, double* outCopyGiBps) {
  // A locked increment per pass of the write and copy phases: also a barrier
  // that keeps the compiler from merging passes.
  std::atomic<std::int32_t> passes{0};
  const std::size_t bytes = n * sizeof(std::int32_t);
  const double phaseBytes = static_cast<double>(bytes) * static_cast<double>(iterations);

  std::int64_t t0 = now();
  for (std::int32_t pass = 0; pass < iterations; ++pass) {
    kernels.store(target, n, kBandwidthFillValue);
    passes.fetch_add(1);
  }
  std::int64_t t1 = now();
  *outWriteGiBps = GiBPerSecond(phaseBytes, t1 - t0);

  std::int64_t checksum = 0;
  t0 = now();
  for (std::int32_t pass = 0; pass < iterations; ++pass) {
    if (kernels.flush != nullptr) kernels.flush(target, bytes);
    checksum += SumBuffer(target, n);
  }
  t1 = now();
  *outReadGiBps = GiBPerSecond(phaseBytes, t1 - t0);
  asm volatile("" : "+r"(checksum));

  t0 = now();
  for (std::int32_t pass = 0; pass < iterations; ++pass) {
    kernels.copy(target, source, n);
    passes.fetch_add(1);
  }
  t1 = now();
  *outCopyGiBps = GiBPerSecond(2.0 * phaseBytes, t1 - t0);

  return {checksum, passes.load()};
}

}  // namespace memprobe
