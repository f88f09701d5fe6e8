#pragma once
// Timed walks of one closed chain, shared by the local/scattered, stutter and
// refresh probes. `read.Open()` reads the counter: HardwareTsc in the library
// (lfence; rdtscp inlined, so nothing but the loads lies between its two
// reads), ScriptedTsc or a test's own counter otherwise (see WithTsc). Each walk hands back where it stopped and keeps
// that pointer observable, so the loads cannot be removed.
//
// Generated code, read with
//   x86_64-w64-mingw32-objdump -d --no-show-raw-insn -C
//     memprobe/CMakeFiles/memprobe_core.dir/workloads/local_scattered.cpp.obj
// (and game_sim_stutter, refresh_impact, mlp_efficiency): TimeHopSamples and
// TimeFrames are `lfence; rdtscp`, `test %esi,%esi; jle`, the hop loop
// `add $0x1,%eax; mov (%rbx),%rbx; cmp %eax,%esi; jne`, `lfence; rdtscp`;
// the conversion to nanoseconds follows the second read. TimeSingleLoads has
// exactly one `mov (%rbx),%rbx` between the two `lfence; rdtscp`.
#include <cstddef>
#include <cstdint>

#include "memory/chain.h"
#include "timing/keep_alive.h"

namespace memprobe {

// `count` samples of `hops` hops each from p onward, the walk carrying on from
// one sample to the next; out[s] = ticks x nsPerTick x (1 / hops), the mean
// nanoseconds per hop of sample s. hops must be at least 1.
template <typename Counter>
const ChainNode* TimeHopSamples(const ChainNode* p, std::int32_t hops, std::size_t count, double nsPerTick, double* out,
                                Counter& read) {
  const double perHop = 1.0 / static_cast<double>(hops);
  for (std::size_t s = 0; s < count; ++s) {
    const std::uint64_t t0 = read.Open();
    for (std::int32_t h = 0; h < hops; ++h) p = p->next;
    const std::uint64_t t1 = read.Open();
    out[s] = static_cast<double>(t1 - t0) * nsPerTick * perHop;
  }
  KeepAlive(p);
  return p;
}

// Baseline of a chain that stays in the first-level cache: the arithmetic
// mean of 256 samples taken as TimeHopSamples takes them; 0.0 for a null
// node or hops <= 0.
template <typename Counter>
double MeasureChainBaseline(const ChainNode* first, std::int32_t hops, double nsPerTick, Counter& read) {
  if (first == nullptr || hops <= 0) return 0.0;
  double samples[256];
  TimeHopSamples(first, hops, 256, nsPerTick, samples, read);
  double sum = 0.0;
  for (double s : samples) sum += s;
  return sum / 256.0;
}

// `count` samples of one dependent load each, out[s] = ticks x nsPerTick, ten
// spin-wait hints after each sample, outside the timed part.
template <typename Counter>
const ChainNode* TimeSingleLoads(const ChainNode* p, std::size_t count, double nsPerTick, double* out, Counter& read) {
  for (std::size_t s = 0; s < count; ++s) {
    const std::uint64_t t0 = read.Open();
    p = p->next;
    const std::uint64_t t1 = read.Open();
    out[s] = static_cast<double>(t1 - t0) * nsPerTick;
    for (int k = 0; k < 10; ++k) asm volatile("pause");
  }
  KeepAlive(p);
  return p;
}

// `count` frames of `accesses` hops each; out[f] = ticks x scale, with scale
// the nanoseconds per tick divided by the accesses per frame.
template <typename Counter>
const ChainNode* TimeFrames(const ChainNode* p, std::int32_t accesses, std::size_t count, double scale, double* out,
                            Counter& read) {
  for (std::size_t f = 0; f < count; ++f) {
    const std::uint64_t t0 = read.Open();
    for (std::int32_t a = 0; a < accesses; ++a) p = p->next;
    const std::uint64_t t1 = read.Open();
    out[f] = static_cast<double>(t1 - t0) * scale;
  }
  KeepAlive(p);
  return p;
}

// Follows next `hops` times from p, untimed.
inline const ChainNode* FollowChain(const ChainNode* p, std::uint64_t hops) {
  for (std::uint64_t h = 0; h < hops; ++h) p = p->next;
  KeepAlive(p);
  return p;
}

}  // namespace memprobe
