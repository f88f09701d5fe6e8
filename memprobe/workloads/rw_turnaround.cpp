#include "threads/pinned_thread_scope.h"
#include "memory/aligned_buffer.h"
#include "memory/lock_buffer.h"
#include "platform/platform.h"
#include "timing/tsc.h"
#include "workloads/hop_timing.h"
#include "workloads/rw_turnaround_kernel.h"
#include "workloads/workload_probes.h"

namespace memprobe {

double MeasureRwTurnaround(std::uint64_t bufferMiB, std::int32_t mode, std::int32_t passes, std::int32_t cpu) {
  const Platform& platform = CurrentPlatform();
  PinnedThreadScope scope(cpu);
  if (bufferMiB == 0 || passes <= 0) return 0.0;
  const std::uint64_t n = RwTurnaroundElements(bufferMiB);
  const std::size_t bytes = NodeBufferBytes(n / 16);
  AlignedBuffer source(bytes, false);
  auto* src = static_cast<std::int32_t*>(source.data());
  for (std::uint64_t i = 0; i < n; ++i) src[i] = 1;
  AlignedBuffer destination(bytes);
  LockBuffer(platform, source.data(), static_cast<const unsigned char*>(source.data()) + bytes, sizeof(std::int32_t));
  LockBuffer(platform, destination.data(), static_cast<const unsigned char*>(destination.data()) + bytes,
             sizeof(std::int32_t));

  const double f = CachedTscFrequency(platform);
  if (!platform.cpuFeatures().avx2) return 0.0;
  const std::uint64_t limit = RwTurnaroundLimit(n);
  alignas(32) unsigned char accumulator[32];
  // objdump -d -C of rw_turnaround.cpp.obj: `lfence; rdtscp`, the call of
  // RunRwTurnaroundPasses (all passes), `lfence; rdtscp`; no fence before the
  // second read beyond the one the read itself takes.
  const std::uint64_t ticks = WithTsc(platform, [&](auto counter) {
    const std::uint64_t t0 = counter.Open();
    RunRwTurnaroundPasses(src, static_cast<std::int32_t*>(destination.data()), limit, mode, passes, accumulator);
    return counter.Open() - t0;
  });
  KeepAlive(&accumulator[0]);

  const double byteTotal = RwTurnaroundPassBytes(limit, mode) * passes;
  const double seconds = static_cast<double>(ticks) / f;
  return byteTotal / seconds * 0x1p-30;
}

}  // namespace memprobe
