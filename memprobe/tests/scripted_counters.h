#pragma once
// Scripted counters for the platform table, in two forms. Stepping: a
// performance counter of a known rate that moves by a fixed step per read,
// and a time-stamp counter that moves by its own step per read and also by a
// fixed amount per performance-counter read (so a calibration window sees a
// known number of ticks per second); with a step that is a power of two the
// figures come out exact. Listed: the counter or the steady clock answers
// from the scripts of scripted_ticks.h. One script per process at a time:
// the entries have no context.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "scripted_ticks.h"

namespace memprobe::testing {

struct CounterScript {
  LONGLONG qpcHz = 1 << 24;
  LONGLONG qpcStep = 1 << 21;  // one read is 0.125 s
  bool qpcFails = false;
  std::uint64_t tscPerRead = 0;
  std::uint64_t tscPerQpcRead = 0;
  std::atomic<LONGLONG> qpc{0};
  std::atomic<std::uint64_t> tsc{1000};
  std::atomic<int> tscReads{0};
};

inline CounterScript* g_script = nullptr;

inline BOOL WINAPI ScriptedQpf(LARGE_INTEGER* hz) {
  hz->QuadPart = g_script->qpcHz;
  return !g_script->qpcFails;
}

inline BOOL WINAPI ScriptedQpc(LARGE_INTEGER* now) {
  g_script->tsc += g_script->tscPerQpcRead;
  now->QuadPart = g_script->qpc += g_script->qpcStep;
  return !g_script->qpcFails;
}

inline std::uint64_t ScriptedTscRead() {
  ++g_script->tscReads;
  return g_script->tsc.fetch_add(g_script->tscPerRead) + g_script->tscPerRead;
}

// `base` with `cache` as its frequency cache, starting at `cachedHz`.
inline Platform WithFrequencyCache(Platform base, std::atomic<double>& cache, double cachedHz) {
  cache.store(cachedHz);
  base.tscFrequencyCache = &cache;
  return base;
}

// `base` with both counters scripted by `script` and its own frequency
// cache, which starts at `cachedHz` (0.0: the first use calibrates).
inline Platform WithScriptedCounters(Platform base, CounterScript& script, std::atomic<double>& cache,
                                     double cachedHz) {
  g_script = &script;
  base.queryPerformanceFrequency = &ScriptedQpf;
  base.queryPerformanceCounter = &ScriptedQpc;
  base.readTsc = &ScriptedTscRead;
  return WithFrequencyCache(base, cache, cachedHz);
}

// `base` whose time-stamp counter answers from g_ticks, at a cached
// frequency of `hz` (so nothing calibrates).
inline Platform WithListedTicks(Platform base, std::atomic<double>& cache, double hz) {
  base.readTsc = &ScriptedTickRead;
  return WithFrequencyCache(base, cache, hz);
}

// `base` whose steady clock answers from g_clock.
inline Platform WithListedClock(Platform base) {
  base.steadyNowNs = &ScriptedClockNow;
  return base;
}

}  // namespace memprobe::testing
