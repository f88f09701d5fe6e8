#pragma once
// 64-byte chain nodes and the random pointer chain through a node buffer.
#include <cstdint>
#include <random>

namespace memprobe {

struct ChainNode {
  ChainNode* next;
  unsigned char untouched[56];
};
static_assert(sizeof(ChainNode) == 64);

// Largest node count whose index array the library can hold.
inline constexpr std::uint64_t kMaxChainNodes = (std::uint64_t{1} << 61) - 1;

// A value drawn uniformly from 0 .. m - 1 (m >= 1) by the library's rejection
// rule: 32-bit engine values are appended while the mask is below m - 1. The
// engine's output is fixed by the C++ standard, but the standard libraries'
// distributions differ, so this rule, not std::uniform_int_distribution, keeps
// a seed's chain the same whichever library builds us.
std::uint64_t DrawBelow(std::mt19937& engine, std::uint64_t m);

// Fills order with 0 .. count - 1 and shuffles it front to back (Fisher-Yates).
void ShuffleNodeOrder(std::uint64_t* order, std::uint64_t count, std::mt19937& engine);

// Links all `count` nodes of the buffer in an order shuffled by an engine
// seeded with `seed` (0: a seed from the platform's random device) and returns
// the first node, or null when count is 0. A closed chain is one cycle, an open
// one ends in null; bytes 8-63 of every node are left as they were. Raises
// VectorTooLong above kMaxChainNodes and BadAllocation when the temporary order
// cannot be allocated.
ChainNode* BuildPointerChain(ChainNode* nodes, std::uint64_t count, bool closed, std::uint32_t seed);

}  // namespace memprobe
