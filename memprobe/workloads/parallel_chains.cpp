#include "workloads/parallel_chains.h"

#include <algorithm>
#include <memory>
#include <new>
#include <random>

#include "abi/errors.h"
#include "memory/aligned_buffer.h"

namespace memprobe {

void BuildParallelChains(ChainNode* nodes, std::uint64_t count, std::int32_t requested, std::uint32_t seed,
                         std::vector<ChainNode*>& heads) {
  heads.clear();
  if (count == 0) return;
  std::int32_t n = requested <= 0 ? 1 : requested;
  if (count < 2 * static_cast<std::uint64_t>(n)) {
    n = static_cast<std::int32_t>(count / 2);
    if (n <= 0) n = 1;
  }
  heads.assign(static_cast<std::size_t>(n), nullptr);

  if (count > kMaxChainNodes) throw VectorTooLong();
  std::unique_ptr<std::uint64_t[]> order(new (std::nothrow) std::uint64_t[count]);
  if (!order) throw BadAllocation();
  std::mt19937 engine(seed != 0 ? seed : static_cast<std::uint32_t>(std::random_device{}()));
  ShuffleNodeOrder(order.get(), count, engine);

  const std::uint64_t base = count / static_cast<std::uint64_t>(n);
  const std::uint64_t rest = count % static_cast<std::uint64_t>(n);
  std::uint64_t at = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint64_t length = base + (static_cast<std::uint64_t>(i) < rest ? 1 : 0);
    if (length == 0) continue;
    ChainNode* first = &nodes[order[at]];
    heads[static_cast<std::size_t>(i)] = first;
    for (std::uint64_t k = 0; k + 1 < length; ++k) nodes[order[at + k]].next = &nodes[order[at + k + 1]];
    nodes[order[at + length - 1]].next = first;
    at += length;
  }
}

MlpPlan PlanMlp(std::uint64_t bufferMiB, std::int32_t chains, std::int32_t hopsPerChain, std::int32_t samples) {
  MlpPlan plan{};
  plan.chains = chains <= 0 ? 12 : std::min(chains, 32);
  plan.hops = std::max(8, hopsPerChain);
  plan.samples = std::max(1000, samples);
  plan.nodes =
      std::max({std::uint64_t{16384}, static_cast<std::uint64_t>(plan.chains) * 4096, NodeCountForMiB(bufferMiB)});
  return plan;
}

}  // namespace memprobe
