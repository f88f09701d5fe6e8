#include "tsc.h"

namespace memprobe {

namespace {

double MeasureAgainstPerformanceCounter(const TscCalibrationPlatform& platform) {
  std::int64_t q = 0;
  if (!platform.queryPerformanceFrequency(&q)) return 0.0;

  // Open the window on a counter edge.
  const std::int64_t n0 = platform.queryPerformanceCounter();
  std::int64_t s = n0;
  while (s == n0) s = platform.queryPerformanceCounter();

  const std::uint64_t t0 = platform.readTsc();
  LoadFence();
  double elapsed = 0.0;
  do {
    const std::int64_t n = platform.queryPerformanceCounter();
    elapsed = static_cast<double>(n - s) / static_cast<double>(q);
  } while (elapsed < 0.5);
  const std::uint64_t t1 = platform.readTsc();
  LoadFence();

  if (elapsed > 0) return static_cast<double>(t1 - t0) / elapsed;
  return 0.0;
}

}  // namespace

double CalibrateTscFrequency(const TscCalibrationPlatform& platform) {
  const int saved = platform.getThreadPriority();
  platform.setThreadPriority(kThreadPriorityTimeCritical);
  double f = MeasureAgainstPerformanceCounter(platform);
  platform.setThreadPriority(saved);

  if (f < 1e8 || f > 1e10) {
    f = 0.0;
    std::uint32_t mhz = 0;
    if (platform.readProcessorMhz(&mhz) && mhz != 0) f = static_cast<double>(mhz) * 1e6;
    if (!(f > 0)) f = 3.5e9;
  }
  return f;
}

// Unlocked on purpose: two first callers may both calibrate, and the later
// store wins; relaxed atomics keep that race defined.
double CachedTscFrequency(std::atomic<double>& cache, const TscCalibrationPlatform& platform) {
  const double held = cache.load(std::memory_order_relaxed);
  if (held != 0.0) return held;
  const double f = CalibrateTscFrequency(platform);
  cache.store(f, std::memory_order_relaxed);
  return f;
}

}  // namespace memprobe
