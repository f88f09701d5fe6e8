#pragma once
// Several disjoint chains through one node buffer, walked together to measure
// how many independent misses the memory system overlaps.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "memory/chain.h"
#include "timing/keep_alive.h"

// GCC's vectoriser would pair cursors in the interleaved walk (see below).
#if defined(__GNUC__) && !defined(__clang__)
#define MEMPROBE_SCALAR_LOOPS __attribute__((optimize("no-tree-vectorize")))
#else
#define MEMPROBE_SCALAR_LOOPS
#endif

namespace memprobe {

// Links all `count` nodes into n closed, disjoint chains (n = requested, 1 for
// requested <= 0, at most count / 2 so each chain has two nodes when the buffer
// has two) of lengths differing by at most one, cut from one order shuffled as
// BuildPointerChain shuffles with `seed` (0: from the random device); heads
// receives the n first nodes (empty for count 0). Raises VectorTooLong above
// kMaxChainNodes and BadAllocation when the order cannot be allocated.
void BuildParallelChains(ChainNode* nodes, std::uint64_t count, std::int32_t requested, std::uint32_t seed,
                         std::vector<ChainNode*>& heads);

// The adjusted request of one efficiency call.
struct MlpPlan {
  std::int32_t chains;   // 12 for <= 0, at most 32
  std::int32_t hops;     // at least 8
  std::int32_t samples;  // at least 1000
  std::uint64_t nodes;   // max(16,384, chains x 4,096, bufferMiB MiB of nodes)
};

// The plan for a request; raises BadAllocation when bufferMiB's byte count
// does not fit 64 bits. samples must be positive (the caller returns first).
MlpPlan PlanMlp(std::uint64_t bufferMiB, std::int32_t chains, std::int32_t hopsPerChain, std::int32_t samples);

// Hops completed in the time of one lone hop: baseline / mean, at least 1,
// at most the number of chains walked together.
inline double MlpEfficiency(double baselineNs, double meanNs, std::int32_t active) {
  const double ratio = baselineNs / meanNs;
  const double lower = ratio > 1.0 ? ratio : 1.0;
  const double upper = static_cast<double>(active);
  return lower < upper ? lower : upper;
}

// 64-byte lines per second at meanNs per hop, in GiB/s.
inline double MlpLineGiBps(double meanNs) { return (1e9 / meanNs) * 64 * 0x1p-30; }

// The lone chain's mean nanoseconds per hop: 16 x hops untimed hops from p,
// then 256 samples of `hops` hops, each (ticks) x nsPerTick / hops, averaged;
// 1.0 if that is not positive.
template <typename Counter>
double MeasureLoneChain(const ChainNode* p, std::int32_t hops, double nsPerTick, Counter& read) {
  for (std::int64_t h = 0; h < std::int64_t{16} * hops; ++h) p = p->next;
  double sum = 0.0;
  for (int s = 0; s < 256; ++s) {
    const std::uint64_t t0 = read.Open();
    for (std::int32_t h = 0; h < hops; ++h) p = p->next;
    const std::uint64_t t1 = read.Open();
    sum += static_cast<double>(t1 - t0) * nsPerTick / hops;
  }
  KeepAlive(p);
  const double baseline = sum / 256;
  return baseline > 0 ? baseline : 1.0;
}

// `count` samples; in each, all `active` cursors advance one hop per round,
// `hops` rounds, so `active` independent loads are in flight together;
// out[s] = ticks x nsPerTick / (hops x active). Returns the sum of the samples.
//
// Read back with
//   x86_64-w64-mingw32-objdump -d --no-show-raw-insn -C
//     memprobe/CMakeFiles/memprobe_core.dir/workloads/mlp_efficiency.cpp.obj
// a round is `mov (%rax),%rdx; add $0x8,%rax; mov (%rdx),%rdx;
// mov %rdx,-0x8(%rax); cmp %rax,%r8; jne` (cursor load, hop, cursor store)
// inside the hop count, between `lfence; rdtscp` pairs. Left to itself the
// vectoriser paired two cursors per `movq`/`movhps`/`movups`; the attribute
// keeps one plain load per hop.
template <typename Counter>
MEMPROBE_SCALAR_LOOPS double TimeInterleavedChains(const ChainNode** cursors, std::int32_t active, std::int32_t hops,
                                                   std::size_t count, double nsPerTick, double* out, Counter& read) {
  // In 64 bits: a 32-bit product of a large hop count and 32 chains would wrap
  // into a negative divisor.
  const double hopsTimesActive = static_cast<double>(std::int64_t{hops} * active);
  double sum = 0.0;
  for (std::size_t s = 0; s < count; ++s) {
    const std::uint64_t t0 = read.Open();
    for (std::int32_t h = 0; h < hops; ++h) {
      for (std::int32_t c = 0; c < active; ++c) cursors[c] = cursors[c]->next;
    }
    const std::uint64_t t1 = read.Open();
    out[s] = static_cast<double>(t1 - t0) * nsPerTick / hopsTimesActive;
    sum += out[s];
  }
  KeepAlive(cursors[0]);
  return sum;
}

}  // namespace memprobe
