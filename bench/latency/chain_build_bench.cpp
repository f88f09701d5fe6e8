// The library's chain building on Windows, timed the same way as the native
// reference (median of the repeats, temporary order included).
//   chain_build_bench NODES REPEATS -> prints the median milliseconds
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "memory/chain.h"
#include "memory/aligned_buffer.h"

int main(int argc, char** argv) {
  const std::uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 16777216;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  memprobe::NodeBuffer buffer(n);
  std::vector<double> ms;
  for (int r = 0; r < repeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    memprobe::BuildPointerChain(buffer.nodes(), n, false, 12345u);
    const auto t1 = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%.1f\n", ms[ms.size() / 2]);
  return 0;
}
