// Native reference for the memory-level parallelism figure: the library's
// chains for the same node count, chain count and seed, flushed the same way,
// then walked by loops of its own (cursors in a local array) and timed with
// the steady clock over all samples at once.
//   mlp_reference NODES CHAINS HOPS SAMPLES CPU SEED  -> {"lone": ns, "parallel": ns, "efficiency": x}
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/reference_setup.h"
#include "bandwidth/stream_kernels.h"
#include "workloads/parallel_chains.h"

namespace {

using Clock = std::chrono::steady_clock;

double NsSince(Clock::time_point t0) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s NODES CHAINS HOPS SAMPLES CPU SEED\n", argv[0]);
    return 2;
  }
  const std::uint64_t n = std::strtoull(argv[1], nullptr, 10);
  const int chains = std::atoi(argv[2]);
  const int hops = std::atoi(argv[3]);
  const int samples = std::atoi(argv[4]);
  const int cpu = std::atoi(argv[5]);
  const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[6], nullptr, 10));

  bench::PinCallingThread(cpu);

  void* memory = nullptr;
  if (posix_memalign(&memory, 64, n * 64) != 0) return 1;
  std::memset(memory, 0, n * 64);
  auto* nodes = static_cast<memprobe::ChainNode*>(memory);
  std::vector<memprobe::ChainNode*> heads;
  memprobe::BuildParallelChains(nodes, n, chains, seed, heads);
  (__builtin_cpu_supports("clflushopt") ? memprobe::FlushLinesOptimised : memprobe::FlushLines)(memory, n * 64);

  bench::WarmUp();

  const memprobe::ChainNode* p = heads[0];
  for (long i = 0; i < 16L * hops; ++i) p = p->next;
  auto t0 = Clock::now();
  for (long i = 0; i < 256L * hops; ++i) p = p->next;
  const double lone = NsSince(t0) / (256.0 * hops);
  asm volatile("" : : "r"(p) : "memory");

  const memprobe::ChainNode* cursor[32];
  const int active = static_cast<int>(heads.size());
  for (int c = 0; c < active; ++c) cursor[c] = heads[static_cast<std::size_t>(c)];
  p = cursor[0];
  for (long i = 0; i < 32L * hops; ++i) p = p->next;
  asm volatile("" : : "r"(p) : "memory");
  t0 = Clock::now();
  for (long s = 0; s < static_cast<long>(samples) * hops; ++s) {
    for (int c = 0; c < active; ++c) cursor[c] = cursor[c]->next;
  }
  const double parallel = NsSince(t0) / (static_cast<double>(samples) * hops * active);
  asm volatile("" : : "r"(cursor[0]) : "memory");
  double efficiency = lone / parallel;
  if (efficiency < 1) efficiency = 1;
  if (efficiency > active) efficiency = active;
  std::printf("{\"lone\": %.4f, \"parallel\": %.4f, \"efficiency\": %.4f}\n", lone, parallel, efficiency);
  std::free(memory);
  return 0;
}
