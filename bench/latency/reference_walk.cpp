// Native reference for the latency ladder: the library's chain over the same
// node count and seed, pinned to the same processor, walked by a loop of its
// own and timed with the steady clock instead of the time-stamp counter.
//   latency_reference MiB PASSES CPU SEED   -> prints ns per load
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/reference_setup.h"
#include "memory/chain.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s MiB PASSES CPU SEED\n", argv[0]);
    return 2;
  }
  const std::uint64_t mib = std::strtoull(argv[1], nullptr, 10);
  const int passes = std::atoi(argv[2]);
  const int cpu = std::atoi(argv[3]);
  const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));

  bench::PinCallingThread(cpu);

  const std::uint64_t n = mib * 16384;
  void* memory = nullptr;
  if (posix_memalign(&memory, 64, n * 64) != 0) return 1;
  std::memset(memory, 0, n * 64);
  auto* nodes = static_cast<memprobe::ChainNode*>(memory);
  const memprobe::ChainNode* start = memprobe::BuildPointerChain(nodes, n, false, seed);

  // Warm the core the way the library does: 50 ms of busy arithmetic.
  using Clock = std::chrono::steady_clock;
  bench::WarmUp();

  const memprobe::ChainNode* p = start;
  for (std::uint64_t i = 0; i < n && p != nullptr; ++i) p = p->next;  // untimed walk
  asm volatile("" : : "r"(p) : "memory");

  std::uint64_t loads = 0;
  const auto t0 = Clock::now();
  for (int pass = 0; pass < passes; ++pass) {
    p = start;
    asm volatile("" : "+r"(p));
    std::uint64_t hops = 0;
    do {
      p = p->next;
      ++hops;
    } while (p != nullptr && hops != n);
    loads += hops;
  }
  const auto t1 = Clock::now();
  asm volatile("" : : "r"(p) : "memory");
  const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
  std::printf("%.4f\n", ns / static_cast<double>(loads));
  std::free(memory);
  return 0;
}
