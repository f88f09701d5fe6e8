// Native reference for the game-like copy figure: one pinned thread per
// processor of the range, each copying its own buffers 256 bytes at a time
// in the same shuffled block order, all released together and timed from the
// release to the end of the last.
//   block_copy_reference MIB PASSES FIRST LAST  -> {"copy": GiB/s}
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bandwidth/game_like_plan.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s MIB PASSES FIRST LAST\n", argv[0]);
    return 2;
  }
  const std::uint64_t mib = std::strtoull(argv[1], nullptr, 10);
  const int passes = std::atoi(argv[2]);
  const int first = std::atoi(argv[3]);
  const int last = std::atoi(argv[4]);
  const memprobe::GameLikePlan plan = memprobe::PlanGameLike(mib, passes, first, last);
  if (plan.threads == 0) return 1;

  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < plan.threads; ++i) {
    threads.emplace_back([&, i] {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(static_cast<unsigned>(first + i), &set);
      pthread_setaffinity_np(pthread_self(), sizeof set, &set);
      const std::size_t bytes = plan.elements * 4;
      auto* source = static_cast<unsigned char*>(std::aligned_alloc(64, bytes));
      auto* target = static_cast<unsigned char*>(std::aligned_alloc(64, bytes));
      std::memset(source, 1, bytes);
      std::memset(target, 0, bytes);
      const std::vector<std::uint32_t> order =
          memprobe::ShuffledBlockOrder(plan.elements / 64, memprobe::BlockOrderSeed(static_cast<std::uint32_t>(i)));
      ready.fetch_add(1);
      while (!go.load()) {
      }
      for (int pass = 0; pass < passes; ++pass) {
        for (const std::uint32_t b : order) std::memcpy(target + b * 256u, source + b * 256u, 256);
      }
      asm volatile("" : : "r"(target) : "memory");
      std::free(source);
      std::free(target);
    });
  }
  while (ready.load() < plan.threads) {
  }
  const auto t0 = std::chrono::steady_clock::now();
  go = true;
  for (std::thread& t : threads) t.join();
  const double ns = static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
  const double bytes = static_cast<double>(plan.elements * 4) * plan.threads * passes * 2;
  std::printf("{\"copy\": %.4f}\n", bytes / ns * 1e9 / 1073741824.0);
  return 0;
}
