// Native reference for chain building: a plain shuffle-and-link of the same
// node count with the standard library's engine and distribution.
//   chain_build_reference NODES REPEATS -> prints the median milliseconds
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

struct Node {
  Node* next;
  unsigned char pad[56];
};

int main(int argc, char** argv) {
  const std::uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 16777216;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  void* memory = nullptr;
  if (posix_memalign(&memory, 64, n * sizeof(Node)) != 0) return 1;
  std::memset(memory, 0, n * sizeof(Node));
  auto* nodes = static_cast<Node*>(memory);

  std::vector<double> ms;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::uint64_t> order(n);
    std::iota(order.begin(), order.end(), std::uint64_t{0});
    std::mt19937 engine(12345u);
    std::shuffle(order.begin(), order.end(), engine);
    for (std::uint64_t i = 0; i + 1 < n; ++i) nodes[order[i]].next = &nodes[order[i + 1]];
    nodes[order[n - 1]].next = nullptr;
    const auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%.1f\n", ms[ms.size() / 2]);
  std::free(memory);
  return 0;
}
