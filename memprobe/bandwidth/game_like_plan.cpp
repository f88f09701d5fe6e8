#include "bandwidth/game_like_plan.h"

#include <limits>
#include <random>

#include "memory/chain.h"
#include "abi/errors.h"

namespace memprobe {

GameLikePlan PlanGameLike(std::uint64_t bufferMiB, std::int32_t passes, std::int32_t firstCpu, std::int32_t lastCpu) {
  if (passes <= 0 || bufferMiB == 0 || firstCpu > lastCpu) return {0, 0};
  const std::int64_t threads = std::int64_t{lastCpu} - firstCpu + 1;
  if (threads > 64) return {0, 0};
  if (bufferMiB > std::numeric_limits<std::uint64_t>::max() >> 20) throw BadAllocation();
  const std::uint64_t share = (bufferMiB << 20) / static_cast<std::uint64_t>(threads);
  if (share == 0) return {0, 0};
  const std::uint64_t elements = share < 4096 ? 1024 : share / 4 / kBlockElements * kBlockElements;
  return {static_cast<std::int32_t>(threads), elements};
}

std::vector<std::uint32_t> ShuffledBlockOrder(std::uint64_t blocks, std::uint32_t seed) {
  if (blocks > std::numeric_limits<std::uint32_t>::max()) throw BadAllocation();
  std::vector<std::uint32_t> order;
  try {
    order.resize(static_cast<std::size_t>(blocks));
  } catch (const std::bad_alloc&) {
    throw BadAllocation();
  }
  for (std::uint32_t b = 0; b < blocks; ++b) order[b] = b;
  std::mt19937 engine(seed);
  for (std::uint64_t t = 1; t < blocks; ++t) {
    const std::uint64_t k = DrawBelow(engine, t + 1);
    if (k != t) {
      const std::uint32_t held = order[t];
      order[t] = order[k];
      order[k] = held;
    }
  }
  return order;
}

// Read back with
//   x86_64-w64-mingw32-objdump -d --no-show-raw-insn -C
//     memprobe/CMakeFiles/memprobe_portable.dir/bandwidth/game_like_plan.cpp.obj
// per block `mov (%rdx),%eax; shl $0x6,%eax` (the offset in 32 bits), then
// the block's 256 bytes in ascending order as 16-byte vectors: WriteBlocks 16
// `movups` of the 1..8 pattern, ReadBlocks 16 `movdqu` loads widened to 64
// bits (`pcmpgtd`, `punpckldq`/`punpckhdq`) and summed with `paddq`,
// CopyBlocks 16 `movdqu`/`movups` pairs. No calls inside the pass loops.
// Element by element (vectorisation turned off) the loops held so many
// instructions per block that only about one block's misses were in flight:
// a quarter of the bandwidth of a plain block copy.
void WriteBlocks(std::int32_t* target, const std::uint32_t* order, std::size_t blocks, std::int32_t passes) {
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    for (std::size_t b = 0; b < blocks; ++b) {
      std::int32_t* block = target + static_cast<std::uint32_t>(order[b] * kBlockElements);
      for (std::uint32_t k = 0; k < kBlockElements; ++k) block[k] = static_cast<std::int32_t>(k % 8 + 1);
    }
  }
}

std::int64_t ReadBlocks(const std::int32_t* target, const std::uint32_t* order, std::size_t blocks,
                        std::int32_t passes) {
  std::int64_t sum = 0;
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::int32_t* block = target + static_cast<std::uint32_t>(order[b] * kBlockElements);
      for (std::uint32_t k = 0; k < kBlockElements; ++k) sum += block[k];
    }
  }
  return sum;
}

void CopyBlocks(const std::int32_t* source, std::int32_t* target, const std::uint32_t* order, std::size_t blocks,
                std::int32_t passes) {
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    for (std::size_t b = 0; b < blocks; ++b) {
      const std::uint32_t offset = order[b] * kBlockElements;
      // The two buffers never overlap: said so, the compiler moves vectors.
      const std::int32_t* __restrict from = source + offset;
      std::int32_t* __restrict to = target + offset;
      for (std::uint32_t k = 0; k < kBlockElements; ++k) to[k] = from[k];
    }
  }
}

double PhaseGiBps(std::uint64_t bufferBytes, std::int32_t threads, std::int32_t passes, double factor,
                  double elapsedNs) {
  if (!(elapsedNs > 0)) return 0.0;
  return static_cast<double>(bufferBytes) * threads * passes * factor / elapsedNs * 1e9 * 0x1p-30;
}

}  // namespace memprobe
