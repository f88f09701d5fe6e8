#include "memory/chain.h"

#include <memory>
#include <new>
#include <random>

#include "abi/errors.h"

namespace memprobe {

std::uint64_t DrawBelow(std::mt19937& engine, std::uint64_t m) {
  for (;;) {
    std::uint64_t r = engine();
    std::uint64_t mask = 0xFFFFFFFFu;
    // m <= 2^64, so one appended value always lifts the mask to 2^64 - 1.
    if (mask < m - 1) {
      r = (r << 32) | engine();
      mask = (mask << 32) | 0xFFFFFFFFu;
    }
    if (r / m < mask / m || mask % m == m - 1) return r % m;
  }
}

void ShuffleNodeOrder(std::uint64_t* order, std::uint64_t count, std::mt19937& engine) {
  for (std::uint64_t i = 0; i < count; ++i) order[i] = i;
  for (std::uint64_t t = 1; t < count; ++t) {
    const std::uint64_t k = DrawBelow(engine, t + 1);
    if (k != t) {
      const std::uint64_t held = order[t];
      order[t] = order[k];
      order[k] = held;
    }
  }
}

ChainNode* BuildPointerChain(ChainNode* nodes, std::uint64_t count, bool closed, std::uint32_t seed) {
  if (count == 0) return nullptr;
  if (count > kMaxChainNodes) throw VectorTooLong();
  std::unique_ptr<std::uint64_t[]> order(new (std::nothrow) std::uint64_t[count]);
  if (!order) throw BadAllocation();

  std::mt19937 engine(seed != 0 ? seed : static_cast<std::uint32_t>(std::random_device{}()));
  ShuffleNodeOrder(order.get(), count, engine);

  for (std::uint64_t i = 0; i + 1 < count; ++i) nodes[order[i]].next = &nodes[order[i + 1]];
  nodes[order[count - 1]].next = closed ? &nodes[order[0]] : nullptr;
  return &nodes[order[0]];
}

}  // namespace memprobe
