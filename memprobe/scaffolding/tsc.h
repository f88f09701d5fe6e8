#pragma once
// Ordered reads of the time-stamp counter and its calibrated frequency.
#include <atomic>
#include <cstdint>

namespace memprobe {

// lfence, then rdtscp: the counter once every earlier instruction has finished.
// The memory clobber keeps the compiler from moving loads across the read, so
// a timed loop stays between its two reads.
inline std::uint64_t ReadTsc() {
  std::uint32_t lo, hi, aux;
  asm volatile("lfence\n\trdtscp" : "=a"(lo), "=d"(hi), "=c"(aux)::"memory");
  return (std::uint64_t{hi} << 32) | lo;
}

// rdtscp, then lfence: the closing read of a round trip, taken once the awaited
// value has been seen and before any later instruction starts.
inline std::uint64_t ReadTscThenFence() {
  std::uint32_t lo, hi, aux;
  asm volatile("rdtscp\n\tlfence" : "=a"(lo), "=d"(hi), "=c"(aux)::"memory");
  return (std::uint64_t{hi} << 32) | lo;
}

inline void LoadFence() { asm volatile("lfence" ::: "memory"); }

// What calibration needs from the platform; the real one is the performance
// counter, the thread priority calls and the "~MHz" registry value.
struct TscCalibrationPlatform {
  int (*getThreadPriority)();
  void (*setThreadPriority)(int priority);
  bool (*queryPerformanceFrequency)(std::int64_t* hz);
  std::int64_t (*queryPerformanceCounter)();
  std::uint64_t (*readTsc)();
  // The processor's MHz as the registry reports it; false when the key or value
  // cannot be read.
  bool (*readProcessorMhz)(std::uint32_t* mhz);
};

inline constexpr int kThreadPriorityTimeCritical = 15;

// One half-second calibration against the performance counter at time-critical
// priority (restored afterwards), with the registry and then 3.5 GHz as
// fallbacks for a failed or implausible measurement. Always > 0.
double CalibrateTscFrequency(const TscCalibrationPlatform& platform);

// The cached frequency, calibrating into `cache` when it still holds 0.0.
double CachedTscFrequency(std::atomic<double>& cache, const TscCalibrationPlatform& platform);

// The process-wide frequency on the real platform.
double GetTscFrequency();

}  // namespace memprobe
