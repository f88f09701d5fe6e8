#pragma once
// A counter or clock that answers from a script: the i-th read returns
// values[i]. Used to drive timed loops with known ticks or nanoseconds, in
// portable tests directly and through the platform table
// (scripted_counters.h).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace memprobe::testing {

template <typename T>
struct Script {
  std::vector<T> values;
  std::size_t next = 0;

  T Read() { return next < values.size() ? values[next++] : values.back(); }
  bool Exhausted() const { return next == values.size(); }
};

// A time-stamp counter over a script, in the shape the timed loops take:
// every form of read takes the next value.
struct ScriptedTicks {
  Script<std::uint64_t>* script;
  std::uint64_t Open() const { return script->Read(); }
  std::uint64_t Bare() const { return script->Read(); }
};

// The current scripts behind the plain-function readers that kernels and the
// platform table take: one counter and one clock script per process at a time.
inline Script<std::uint64_t> g_ticks;
inline Script<std::int64_t> g_clock;
inline std::uint64_t ScriptedTickRead() { return g_ticks.Read(); }
inline std::int64_t ScriptedClockNow() { return g_clock.Read(); }

// Absolute reads for back-to-back intervals of the given lengths, starting at
// `origin` (unsigned arithmetic, so a script may run across the wrap), after
// `lead` reads whose values do not matter.
template <typename T>
Script<T> IntervalScript(T origin, const std::vector<T>& lengths, int lead = 0) {
  Script<T> script;
  for (int i = 0; i < lead; ++i) script.values.push_back(origin);
  T now = origin;
  for (T length : lengths) {
    script.values.push_back(now);
    now = static_cast<T>(now + length);
    script.values.push_back(now);
    now = static_cast<T>(now + 1000);
  }
  return script;
}

}  // namespace memprobe::testing
