#include "workloads/stutter_plan.h"

#include <immintrin.h>

#include <algorithm>

#include "abi/errors.h"
#include "statistics/percentile.h"

namespace memprobe {

std::vector<std::int32_t> AssignStutterWorkerCpus(std::int32_t count, std::int32_t cpu) {
  std::vector<std::int32_t> cpus;
  if (count <= 0) return cpus;
  try {
    cpus.reserve(static_cast<std::size_t>(count));
  } catch (const std::bad_alloc&) {
    throw BadAllocation();
  }
  std::int32_t c = 0;
  for (std::int32_t w = 0; w < count; ++w) {
    if (c == cpu) ++c;
    cpus.push_back(c++);
  }
  return cpus;
}

std::int64_t StutterPauseCount(std::int32_t intensity) {
  return intensity < 100 ? (std::int64_t{100} - intensity) * 10 : 0;
}

double StutterPercent(const double* sorted, std::size_t count) {
  if (count == 0) return 0.0;
  const double threshold = 1.5 * InterpolatedPercentile(sorted, count, 0.5);
  const double* first = std::upper_bound(sorted, sorted + count, threshold);
  return static_cast<double>(sorted + count - first) * 100.0 / static_cast<double>(count);
}

namespace {

constexpr std::int64_t kPausesBetweenLooks = 1000;

}  // namespace

// x86_64-w64-mingw32-objdump -d --no-show-raw-insn -C
//   memprobe/CMakeFiles/memprobe_portable.dir/workloads/stutter_plan.cpp.obj
// the block is a loop of `vmovdqu (%r10,%rax,1),%ymm0; vmovdqu %ymm0,(%rcx,%rax,1);
// add $0x20,%rax` up to 4 KiB (ascending, no call to memcpy), then the pause
// loop `pause; add $0x1,%rax; cmp; jne` over at most 1000 hints and one load
// of running per block (and one per further stretch of 1000); no ymm value
// goes to the stack (MinGW does not align it to 32 bytes).
__attribute__((target("avx"))) void CopyBlocksUntilStopped(const std::int32_t* source, std::int32_t* destination,
                                                           std::size_t count, std::int64_t pauses,
                                                           const std::atomic<bool>& running) {
  const std::size_t limit = count - kStutterBlockElements;
  std::size_t pos = 0;
  while (running.load(std::memory_order_acquire)) {
    const auto* from = reinterpret_cast<const __m256i*>(source + pos);
    auto* to = reinterpret_cast<__m256i*>(destination + pos);
    for (int k = 0; k < 128; ++k) _mm256_storeu_si256(to + k, _mm256_loadu_si256(from + k));
    const std::size_t next = pos + kStutterBlockElements;
    pos = next < limit ? next : 0;
    // Up to 1000 hints (intensities 0 to 100) run as one stretch; a longer
    // pause (a negative intensity: up to 2.1e10 hints) looks at running after
    // every 1000, so a stop is seen within one stretch.
    for (std::int64_t left = pauses; left > 0;) {
      const std::int64_t stretch = left < kPausesBetweenLooks ? left : kPausesBetweenLooks;
      for (std::int64_t k = 0; k < stretch; ++k) _mm_pause();
      left -= stretch;
      if (left > 0 && !running.load(std::memory_order_acquire)) return;
    }
  }
}

}  // namespace memprobe
