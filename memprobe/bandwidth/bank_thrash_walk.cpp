#include "bandwidth/bank_thrash_walk.h"

#include "memory/aligned_buffer.h"

namespace memprobe {

std::uint64_t BankThrashNodeCount(std::uint64_t mib) { return std::max(NodeCountForMiB(mib), std::uint64_t{4096}); }

BankThrashFigures BankThrashFiguresOf(std::uint64_t ticks, std::uint64_t h, double tscHz) {
  if (ticks == 0 || h == 0) return {0.0, 0.0};
  const double t = static_cast<double>(ticks) * 1e9 / tscHz;
  const double ns = t / static_cast<double>(h);
  const double gibps = static_cast<double>(h) * 64.0 / (t / 1e9) * 9.313225746154785e-10;
  return {gibps, ns};
}

}  // namespace memprobe
