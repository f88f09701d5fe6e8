#pragma once
// Ordered reads of the time-stamp counter, the counters that the timed loops
// are written over, and the calibrated frequency.
#include <cstdint>

#include "platform/platform.h"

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

// rdtscp alone, without a fence on either side: the bare reads around the raw
// latency samples.
inline std::uint64_t ReadTscBare() {
  std::uint32_t lo, hi, aux;
  asm volatile("rdtscp" : "=a"(lo), "=d"(hi), "=c"(aux)::"memory");
  return (std::uint64_t{hi} << 32) | lo;
}

// rdtsc without fences.
inline std::uint64_t ReadTscPlain() { return __builtin_ia32_rdtsc(); }

inline void LoadFence() { asm volatile("lfence" ::: "memory"); }

// The counter a timed loop is instantiated over. The hardware one is the
// instructions themselves, inlined; the scripted one calls the table's readTsc
// for every form of read (and its noteTscRead, when set, with the form). Open() is the opening read (lfence; rdtscp),
// Close() the closing read of a round trip (rdtscp; lfence), Bare() rdtscp
// alone, Plain() rdtsc.
struct HardwareTsc {
  static std::uint64_t Open() { return ReadTsc(); }
  static std::uint64_t Close() { return ReadTscThenFence(); }
  static std::uint64_t Bare() { return ReadTscBare(); }
  static std::uint64_t Plain() { return ReadTscPlain(); }
};

struct ScriptedTsc {
  std::uint64_t (*read)();
  void (*note)(TscRead form) = nullptr;  // told each read's form first, when set
  std::uint64_t Open() const { return As(TscRead::kOpen); }
  std::uint64_t Close() const { return As(TscRead::kClose); }
  std::uint64_t Bare() const { return As(TscRead::kBare); }
  std::uint64_t Plain() const { return As(TscRead::kPlain); }
  std::uint64_t As(TscRead form) const {
    if (note != nullptr) note(form);
    return read();
  }
};

// Runs `body` with the counter the platform names: HardwareTsc when its
// readTsc is null, otherwise a ScriptedTsc over it.
template <typename Body>
decltype(auto) WithTsc(const Platform& platform, Body&& body) {
  if (platform.readTsc == nullptr) return body(HardwareTsc{});
  return body(ScriptedTsc{platform.readTsc, platform.noteTscRead});
}

inline constexpr int kThreadPriorityTimeCritical = 15;

// One half-second calibration against the performance counter at time-critical
// priority (restored afterwards), with the registry's "~MHz" and then 3.5 GHz
// as fallbacks for a failed or implausible measurement. Always > 0. Used,
// through the cache, by the measurements that share one frequency.
double CalibrateTscFrequency(const Platform& platform);

// The platform's cached frequency, calibrating into its cache when that still
// holds 0.0; every later call returns the same value without a measurement.
double CachedTscFrequency(const Platform& platform);

// CachedTscFrequency over the table in force.
double GetTscFrequency();

// Counter ticks per second against the performance counter over 0.1 s with
// plain rdtsc, at whatever priority the thread has; 0.0 when the performance
// counter fails. Neither range-checked nor cached: the core-to-core matrix
// calibrates this way on each call.
double CalibratePlainTscOverTenthSecond(const Platform& platform);

}  // namespace memprobe
