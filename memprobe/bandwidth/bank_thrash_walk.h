#pragma once
// The counts, the timed walk and the figures of the bank-thrash measurement:
// one long walk of cold, random, dependent loads along a closed chain.
// Portable.
#include <algorithm>
#include <cstdint>

#include "memory/chain.h"

namespace memprobe {

// At most this many accesses per call, so large buffers and many passes stay
// bounded in time.
inline constexpr std::uint64_t kBankThrashAccessCap = std::uint64_t{1} << 26;

// Nodes for `mib` MiB (16,384 per MiB), at least 4,096; BadAllocation when the
// byte count does not fit 64 bits.
std::uint64_t BankThrashNodeCount(std::uint64_t mib);

// passes x n limited to the cap, then raised to at least n (one full lap);
// passes >= 1, n >= 1. Never overflows.
inline std::uint64_t BankThrashAccessCount(std::int32_t passes, std::uint64_t n) {
  const auto laps = static_cast<std::uint64_t>(passes);
  const std::uint64_t capped = n > kBankThrashAccessCap / laps ? kBankThrashAccessCap : laps * n;
  return std::max(std::min(capped, kBankThrashAccessCap), n);
}

struct TimedWalk {
  std::uint64_t ticks;  // between the two counter reads
  const ChainNode* end;
};

// h dependent loads from start between two fenced counter reads (Open()):
// groups of 16, then h mod 16 single loads.
template <typename Counter>
TimedWalk TimeUnrolledWalk(const Counter& counter, const ChainNode* start, std::uint64_t h) {
  const ChainNode* p = start;
  const std::uint64_t groups = h / 16;
  const std::uint64_t rest = h % 16;
  const std::uint64_t t0 = counter.Open();
  for (std::uint64_t g = 0; g < groups; ++g) {
    p = p->next, p = p->next, p = p->next, p = p->next;
    p = p->next, p = p->next, p = p->next, p = p->next;
    p = p->next, p = p->next, p = p->next, p = p->next;
    p = p->next, p = p->next, p = p->next, p = p->next;
  }
  for (std::uint64_t i = 0; i < rest; ++i) p = p->next;
  const std::uint64_t t1 = counter.Open();
  asm volatile("" : "+r"(p));
  return {t1 - t0, p};
}

struct BankThrashFigures {
  double lineGiBps;
  double nsPerAccess;
};

// t = ticks x 1e9 / f nanoseconds; ns per access = t / h; line throughput =
// (h x 64) / (t / 1e9) x 2^-30. Both 0.0 when no tick passed.
BankThrashFigures BankThrashFiguresOf(std::uint64_t ticks, std::uint64_t h, double tscHz);

}  // namespace memprobe
