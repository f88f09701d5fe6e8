#include "workloads/scattered_chain.h"

#include <algorithm>
#include <memory>
#include <new>
#include <random>

#include "abi/errors.h"
#include "memory/aligned_buffer.h"

namespace memprobe {

ChainNode* BuildScatteredChain(ChainNode* nodes, std::uint64_t count, std::uint64_t windowBytes, std::uint32_t seed) {
  if (count == 0) return nullptr;
  if (count == 1) {
    nodes[0].next = &nodes[0];
    return &nodes[0];
  }
  if (count > kMaxChainNodes) throw VectorTooLong();
  std::unique_ptr<std::uint64_t[]> order(new (std::nothrow) std::uint64_t[count]);
  if (!order) throw BadAllocation();

  std::mt19937 engine(seed != 0 ? seed : static_cast<std::uint32_t>(std::random_device{}()));
  ShuffleNodeOrder(order.get(), count, engine);

  const std::uint64_t perBlock = std::max<std::uint64_t>(windowBytes / sizeof(ChainNode), 1);
  std::uint64_t previousBlock = order[0] / perBlock;
  for (std::uint64_t i = 1; i < count; ++i) {
    std::uint64_t j = i;
    while (j < count && order[j] / perBlock == previousBlock) ++j;
    if (j == count) break;
    if (j != i) std::swap(order[i], order[j]);
    previousBlock = order[i] / perBlock;
  }

  for (std::uint64_t k = 0; k + 1 < count; ++k) nodes[order[k]].next = &nodes[order[k + 1]];
  nodes[order[count - 1]].next = &nodes[order[0]];
  return &nodes[order[0]];
}

LocalScatteredSizes LocalScatteredSizesFor(std::uint64_t bufferMiB, std::uint64_t windowBytes) {
  LocalScatteredSizes s{};
  s.windowBytes = std::max<std::uint64_t>(windowBytes == 0 ? 8192 : windowBytes, 4096);
  s.windowNodes = s.windowBytes / sizeof(ChainNode);
  s.scatteredNodes = std::max(NodeCountForMiB(bufferMiB), 4 * s.windowNodes);
  return s;
}

std::int32_t StageSampleCount(std::int32_t samples, std::int32_t hops, std::uint64_t nodes) {
  if (hops <= 0 || samples <= 0) return 0;
  const std::uint64_t q = nodes / static_cast<std::uint64_t>(hops);
  if (q == 0) return samples;
  return static_cast<std::int32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(samples), q));
}

}  // namespace memprobe
