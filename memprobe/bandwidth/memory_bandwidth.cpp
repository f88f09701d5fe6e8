#include "bandwidth/memory_bandwidth.h"

#include <algorithm>

#include "bandwidth/bandwidth_phases.h"
#include "memory/aligned_buffer.h"
#include "memory/lock_buffer.h"
#include "threads/pinned_thread_scope.h"

namespace memprobe {

void MeasureMemoryBandwidthEx(std::uint64_t bufferMiB, std::int32_t iterations, std::int32_t cpu, bool flushBeforeRead,
                              bool nonTemporal, double* outReadGiBps, double* outWriteGiBps, double* outCopyGiBps) {
  const Platform& platform = CurrentPlatform();
  PinnedThreadScope scope(cpu);
  if (outReadGiBps == nullptr || outWriteGiBps == nullptr || outCopyGiBps == nullptr) return;
  // Zeros only where nothing can be measured; a buffer that cannot be had
  // leaves the caller's values as they were, and each phase stores its own.
  if (iterations <= 0 || bufferMiB == 0 || !platform.cpuFeatures().avx2) {
    *outReadGiBps = *outWriteGiBps = *outCopyGiBps = 0.0;
    return;
  }

  const std::uint64_t bytes = BandwidthBufferBytes(bufferMiB);
  const std::size_t n = bytes / sizeof(std::int32_t);
  AlignedBuffer source(bytes, false);
  auto* sourceValues = static_cast<std::int32_t*>(source.data());
  std::fill_n(sourceValues, n, 1);
  AlignedBuffer target(bytes);  // released first
  auto* targetValues = static_cast<std::int32_t*>(target.data());
  LockBuffer(platform, source.data(), sourceValues + n, sizeof(std::int32_t));
  LockBuffer(platform, target.data(), targetValues + n, sizeof(std::int32_t));

  RunBandwidthPhases(sourceValues, targetValues, n, iterations,
                     SelectBandwidthKernels(nonTemporal, flushBeforeRead, CacheLineFlush(platform)),
                     platform.steadyNowNs, outReadGiBps, outWriteGiBps, outCopyGiBps);
}

}  // namespace memprobe
