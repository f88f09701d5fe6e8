#include <windows.h>

#include "timing/tsc.h"

namespace memprobe {

namespace {

// Both calibrations read the counter outside any timed loop, so they go
// through the platform's choice of counter with WithTsc.
double MeasureAgainstPerformanceCounter(const Platform& platform) {
  LARGE_INTEGER value;
  if (!platform.queryPerformanceFrequency(&value)) return 0.0;
  const std::int64_t q = value.QuadPart;
  const auto counter = [&platform] {
    LARGE_INTEGER now;
    platform.queryPerformanceCounter(&now);
    return now.QuadPart;
  };

  return WithTsc(platform, [&](const auto& tsc) {
    // Open the window on a counter edge.
    const std::int64_t n0 = counter();
    std::int64_t s = n0;
    while (s == n0) s = counter();

    const std::uint64_t t0 = tsc.Open();
    LoadFence();
    double elapsed = 0.0;
    do {
      elapsed = static_cast<double>(counter() - s) / static_cast<double>(q);
    } while (elapsed < 0.5);
    const std::uint64_t t1 = tsc.Open();
    LoadFence();

    if (elapsed > 0) return static_cast<double>(t1 - t0) / elapsed;
    return 0.0;
  });
}

// The processor's MHz as the registry reports it; 0 when the key or value
// cannot be read.
std::uint32_t RegistryProcessorMhz(const Platform& platform) {
  HKEY key = nullptr;
  if (platform.regOpenKeyEx(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ,
                            &key) != ERROR_SUCCESS) {
    return 0;
  }
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status =
      platform.regQueryValueEx(key, L"~MHz", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  platform.regCloseKey(key);
  return status == ERROR_SUCCESS ? value : 0;
}

}  // namespace

double CalibrateTscFrequency(const Platform& platform) {
  const HANDLE self = GetCurrentThread();
  const int saved = platform.getThreadPriority(self);
  platform.setThreadPriority(self, kThreadPriorityTimeCritical);
  double f = MeasureAgainstPerformanceCounter(platform);
  platform.setThreadPriority(self, saved);

  if (f < 1e8 || f > 1e10) {
    f = static_cast<double>(RegistryProcessorMhz(platform)) * 1e6;
    if (!(f > 0)) f = 3.5e9;
  }
  return f;
}

// Unlocked on purpose: two first callers may both calibrate, and the later
// store wins; relaxed atomics keep that race defined.
double CachedTscFrequency(const Platform& platform) {
  std::atomic<double>& cache = *platform.tscFrequencyCache;
  const double held = cache.load(std::memory_order_relaxed);
  if (held != 0.0) return held;
  const double f = CalibrateTscFrequency(platform);
  cache.store(f, std::memory_order_relaxed);
  return f;
}

double GetTscFrequency() { return CachedTscFrequency(CurrentPlatform()); }

double CalibratePlainTscOverTenthSecond(const Platform& platform) {
  LARGE_INTEGER q, start, now;
  if (!platform.queryPerformanceFrequency(&q) || q.QuadPart <= 0 || !platform.queryPerformanceCounter(&start)) {
    return 0.0;
  }
  return WithTsc(platform, [&](const auto& tsc) {
    const std::uint64_t t0 = tsc.Plain();
    double elapsed = 0.0;
    do {
      if (!platform.queryPerformanceCounter(&now)) return 0.0;
      elapsed = static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(q.QuadPart);
    } while (elapsed < 0.1);
    const std::uint64_t t1 = tsc.Plain();
    if (!(elapsed > 0)) return 0.0;
    return static_cast<double>(t1 - t0) / elapsed;
  });
}

}  // namespace memprobe
