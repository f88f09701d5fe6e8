#pragma once
// The two chains of the local/scattered comparison and the sizes around them.
#include <cstdint>

#include "memory/chain.h"

namespace memprobe {

// Links all `count` nodes into one closed chain in the order BuildPointerChain
// would shuffle them with `seed` (0: from the random device), then reorders it
// greedily so that consecutive nodes lie in different window-sized blocks
// (windowBytes / 64 nodes each, at least 1) wherever a node of another block is
// still left further on; the closing link is not considered. Returns the first
// node, or null when count is 0. Raises VectorTooLong above kMaxChainNodes and
// BadAllocation when the temporary order cannot be allocated.
ChainNode* BuildScatteredChain(ChainNode* nodes, std::uint64_t count, std::uint64_t windowBytes, std::uint32_t seed);

// Buffer sizes of one local/scattered call.
struct LocalScatteredSizes {
  std::uint64_t windowBytes;     // 8192 for 0, at least 4096
  std::uint64_t windowNodes;     // windowBytes / 64
  std::uint64_t scatteredNodes;  // bufferMiB MiB of nodes, at least four windows
};

// The sizes for a request. A bufferMiB whose byte count does not fit 64 bits
// raises BadAllocation instead of wrapping into a small buffer.
LocalScatteredSizes LocalScatteredSizesFor(std::uint64_t bufferMiB, std::uint64_t windowBytes);

// Samples one stage takes from a chain of `nodes` nodes: none for hops <= 0 or
// samples <= 0; otherwise at most nodes / hops, so no hop revisits a line,
// unless a single sample is longer than the chain (then all `samples`).
std::int32_t StageSampleCount(std::int32_t samples, std::int32_t hops, std::uint64_t nodes);

// Seeds of the three chains derived from the caller's seed.
inline std::uint32_t BaselineChainSeed(std::int32_t seed) { return static_cast<std::uint32_t>(seed) ^ 0x12345678u; }
inline std::uint32_t ScatteredChainSeed(std::int32_t seed) {
  return seed != 0 ? static_cast<std::uint32_t>(seed) ^ 0x9E3779B9u : 0u;
}

}  // namespace memprobe
