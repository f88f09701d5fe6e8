#pragma once
// The arithmetic and the per-block work of the game-like bandwidth probe:
// every worker goes through two buffers of its own in 256-byte blocks taken
// in a shuffled order.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace memprobe {

inline constexpr std::uint32_t kBlockElements = 64;  // 64 int32, 256 bytes

// Workers and elements per buffer of one call, or threads = 0 when the call
// measures nothing.
struct GameLikePlan {
  std::int32_t threads;    // lastCpu - firstCpu + 1
  std::uint64_t elements;  // E: whole blocks, at least 1,024, at most the share / 4
};

// passes <= 0, bufferMiB = 0, firstCpu > lastCpu, a range wider than 64
// processors (one wait covers 64 threads; indices would wrap onto each other)
// or a share of 0 bytes: threads = 0. A bufferMiB whose byte count does not
// fit 64 bits raises BadAllocation instead of wrapping into a small share.
GameLikePlan PlanGameLike(std::uint64_t bufferMiB, std::int32_t passes, std::int32_t firstCpu, std::int32_t lastCpu);

// Seed of worker i's block order: i x 7,919 + 12,345 in 32-bit arithmetic.
inline std::uint32_t BlockOrderSeed(std::uint32_t worker) { return worker * 7919u + 12345u; }

// 0 .. blocks - 1 shuffled front to back by an MT19937 engine seeded with
// `seed`, exactly as BuildPointerChain shuffles its nodes. BadAllocation when
// the order cannot be held (or has more than 2^32 entries).
std::vector<std::uint32_t> ShuffledBlockOrder(std::uint64_t blocks, std::uint32_t seed);

// One worker's work over its blocks, `passes` times through `order`, each
// block from its first element to its last (block b at element b x 64, in
// 32-bit arithmetic); the compiler moves each block as 16-byte vectors.
void WriteBlocks(std::int32_t* target, const std::uint32_t* order, std::size_t blocks, std::int32_t passes);
// Returns the sum of every element read, widened to 64 bits.
std::int64_t ReadBlocks(const std::int32_t* target, const std::uint32_t* order, std::size_t blocks,
                        std::int32_t passes);
void CopyBlocks(const std::int32_t* source, std::int32_t* target, const std::uint32_t* order, std::size_t blocks,
                std::int32_t passes);

// GiB/s of one phase: bufferBytes x threads x passes x factor bytes in
// elapsedNs, evaluated in that order; 0.0 when elapsedNs is not positive.
double PhaseGiBps(std::uint64_t bufferBytes, std::int32_t threads, std::int32_t passes, double factor,
                  double elapsedNs);

}  // namespace memprobe
