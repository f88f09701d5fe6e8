#pragma once
// The loops that walk a pointer chain. Each keeps its last pointer observable
// (an empty asm that claims to read it), so the loads cannot be removed.
#include <cstdint>

#include "memory/chain.h"
#include "timing/keep_alive.h"
#include "timing/tsc.h"

namespace memprobe {

// Reads the next field of the first node of every 4 KiB page and of the last
// node, so the pages are mapped before anything is timed.
inline void TouchPages(const ChainNode* nodes, std::uint64_t count) {
  if (count == 0) return;
  for (std::uint64_t i = 0; i < count; i += 64) KeepAlive(nodes[i].next);
  KeepAlive(nodes[count - 1].next);
}

// Follows next from start up to `limit` times, stopping early at null.
inline void WalkUntimed(const ChainNode* start, std::uint64_t limit) {
  const ChainNode* p = start;
  for (std::uint64_t hops = 0; hops < limit && p != nullptr; ++hops) p = p->next;
  KeepAlive(p);
}

struct TimedPass {
  std::uint64_t ticks;
  std::uint64_t hops;
};

// One timed pass: between the two counter reads there is only the dependent
// load, the hop counter, the null test and the bound test. Read back with
//   x86_64-w64-mingw32-objdump -d --no-show-raw-insn measure_latency.cpp.obj
// the loop is `mov (%r8),%r8; add $1,%r9; test %r8,%r8; jne; cmp %r9,%rbx; je`
// between `lfence; rdtscp` pairs; the page touch and the untimed walk keep one
// load per step. That is the HardwareTsc instantiation; the ScriptedTsc one
// calls the scripted counter where the hardware one has `lfence; rdtscp`.
template <typename Counter>
inline TimedPass TimeChainPass(const Counter& counter, const ChainNode* start, std::uint64_t limit) {
  const ChainNode* p = start;
  std::uint64_t hops = 0;
  const std::uint64_t t0 = counter.Open();
  do {
    p = p->next;
    ++hops;
  } while (p != nullptr && hops != limit);
  const std::uint64_t t1 = counter.Open();
  KeepAlive(p);
  return {t1 - t0, hops};
}

}  // namespace memprobe
