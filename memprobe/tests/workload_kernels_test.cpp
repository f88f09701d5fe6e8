// The timed walks driven by a scripted counter (known ticks per sample, so a
// wrong unit, scale or average shows as a wrong figure), and the copy, read
// and write kernels checked by what they leave in memory.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "bandwidth/game_like_plan.h"
#include "memory/aligned_buffer.h"
#include "workloads/hop_timing.h"
#include "workloads/parallel_chains.h"
#include "workloads/rw_turnaround_kernel.h"
#include "workloads/stutter_plan.h"

namespace memprobe {
namespace {

// Each pair of reads (t0, t1) of sample s is `ticks(s)` apart; samples are
// 5 ticks apart from each other.
struct ScriptedCounter {
  std::uint64_t (*ticks)(std::uint64_t sample);
  std::uint64_t now = 1'000'000;
  std::uint64_t reads = 0;
  std::uint64_t Open() {
    const std::uint64_t sample = reads / 2;
    now += (reads++ % 2 == 0) ? 5 : ticks(sample);
    return now;
  }
};

// A closed chain through `count` nodes in index order: node i -> i + 1.
void LinkInOrder(ChainNode* nodes, std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) nodes[i].next = &nodes[(i + 1) % count];
}

TEST(HopSamples, TicksTimesNanosecondsPerTickPerHop) {
  NodeBuffer buffer(100);
  LinkInOrder(buffer.nodes(), 100);
  for (const std::int32_t hops : {16, 32}) {
    ScriptedCounter counter{[](std::uint64_t) -> std::uint64_t { return 1000; }};
    double out[3] = {};
    const ChainNode* end = TimeHopSamples(buffer.nodes(), hops, 3, 0.5, out, counter);  // 2 GHz
    for (double s : out) EXPECT_DOUBLE_EQ(s, 500.0 / hops);
    EXPECT_EQ(end - buffer.nodes(), 3 * hops % 100) << "the walk carries on across samples";
    EXPECT_EQ(counter.reads, 6u);
  }
}

TEST(HopSamples, BaselineIsTheMeanOfExactly256Samples) {
  NodeBuffer buffer(16);
  LinkInOrder(buffer.nodes(), 16);
  // The first 128 samples take 1000 ticks, the next 128 3000: 50 and 150 ns
  // per hop at 0.5 ns per tick over 10 hops, mean 100.
  ScriptedCounter counter{[](std::uint64_t s) -> std::uint64_t { return s < 128 ? 1000 : 3000; }};
  EXPECT_DOUBLE_EQ(MeasureChainBaseline(buffer.nodes(), 10, 0.5, counter), 100.0);
  EXPECT_EQ(counter.reads, 512u);
  EXPECT_EQ(MeasureChainBaseline(nullptr, 10, 0.5, counter), 0.0);
  EXPECT_EQ(MeasureChainBaseline(buffer.nodes(), 0, 0.5, counter), 0.0);
  EXPECT_EQ(counter.reads, 512u);
}

TEST(HopSamples, SingleLoadsAndFrames) {
  NodeBuffer buffer(8);
  LinkInOrder(buffer.nodes(), 8);
  ScriptedCounter loads{[](std::uint64_t s) -> std::uint64_t { return 100 * (s + 1); }};
  double one[3] = {};
  EXPECT_EQ(TimeSingleLoads(buffer.nodes(), 3, 0.25, one, loads) - buffer.nodes(), 3);
  EXPECT_DOUBLE_EQ(one[0], 25.0);
  EXPECT_DOUBLE_EQ(one[2], 75.0);

  ScriptedCounter frames{[](std::uint64_t) -> std::uint64_t { return 640; }};
  double perAccess[2] = {};
  // scale = ns per tick / accesses: 0.5 / 4.
  EXPECT_EQ(TimeFrames(buffer.nodes(), 4, 2, 0.5 / 4, perAccess, frames) - buffer.nodes(), 0);
  EXPECT_DOUBLE_EQ(perAccess[1], 80.0);
}

TEST(InterleavedChains, PerHopOverAllChainsAndTheLoneChainBaseline) {
  NodeBuffer buffer(3000);
  std::vector<ChainNode*> heads;
  BuildParallelChains(buffer.nodes(), 3000, 3, 9, heads);
  ASSERT_EQ(heads.size(), 3u);

  ScriptedCounter lone{[](std::uint64_t) -> std::uint64_t { return 800; }};
  EXPECT_DOUBLE_EQ(MeasureLoneChain(heads[0], 8, 0.25, lone), 25.0);  // 800 x 0.25 / 8
  ScriptedCounter stopped{[](std::uint64_t) -> std::uint64_t { return 0; }};
  EXPECT_EQ(MeasureLoneChain(heads[0], 8, 0.25, stopped), 1.0);

  const ChainNode* cursors[3] = {heads[0], heads[1], heads[2]};
  ScriptedCounter interleaved{[](std::uint64_t s) -> std::uint64_t { return s == 0 ? 2400 : 4800; }};
  double out[2] = {};
  const double sum = TimeInterleavedChains(cursors, 3, 8, 2, 0.5, out, interleaved);
  EXPECT_DOUBLE_EQ(out[0], 50.0);  // 2400 x 0.5 / (8 hops x 3 chains)
  EXPECT_DOUBLE_EQ(out[1], 100.0);
  EXPECT_DOUBLE_EQ(sum, 150.0);
  for (int c = 0; c < 3; ++c) {
    const ChainNode* p = heads[static_cast<std::size_t>(c)];
    for (int h = 0; h < 16; ++h) p = p->next;
    EXPECT_EQ(cursors[c], p) << "chain " << c << " advances one hop per round";
  }
}

// Waits up to 10 s for a worker to have copied `cell` (a source of ones).
bool CopiedWithinTenSeconds(std::int32_t& cell) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::atomic_ref<std::int32_t>(cell).load() != 1) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(StutterCopy, CopiesWholeBlocksBelowTheLimitAndStopsWhenAsked) {
  constexpr std::size_t kCount = 4096;  // blocks at 0, 1024, 2048; the last never
  std::vector<std::int32_t> source(kCount, 1), destination(kCount, 0);
  std::atomic<bool> running{true};
  std::thread worker([&] { CopyBlocksUntilStopped(source.data(), destination.data(), kCount, 3, running); });
  const bool copied = CopiedWithinTenSeconds(destination[3071]);
  running = false;
  worker.join();
  ASSERT_TRUE(copied) << "the worker copied no third block within 10 s";
  for (std::size_t i = 0; i < 3072; ++i) ASSERT_EQ(destination[i], 1) << i;
  for (std::size_t i = 3072; i < kCount; ++i) ASSERT_EQ(destination[i], 0) << i;

  std::vector<std::int32_t> untouched(kCount, 0);
  CopyBlocksUntilStopped(source.data(), untouched.data(), kCount, 0, running);  // already stopped
  EXPECT_EQ(untouched, std::vector<std::int32_t>(kCount, 0));
}

// A negative intensity asks for up to (100 + 2^31) x 10 hints per block, a
// quarter of an hour before the next look at running: the stop must be seen
// inside the pause. The worker is left behind (and its arrays with it) if it
// does not end, so a failure does not hang the suite.
TEST(StutterCopy, StopIsSeenInsideTheLongestPause) {
  constexpr std::size_t kCount = 4096;
  struct Shared {
    std::vector<std::int32_t> source = std::vector<std::int32_t>(kCount, 1);
    std::vector<std::int32_t> destination = std::vector<std::int32_t>(kCount, 0);
    std::atomic<bool> running{true};
    std::atomic<bool> ended{false};
  };
  auto* shared = new Shared;
  const std::int64_t pauses = StutterPauseCount(INT32_MIN);
  ASSERT_EQ(pauses, (std::int64_t{100} + 2147483648LL) * 10);
  std::thread worker([shared, pauses] {
    CopyBlocksUntilStopped(shared->source.data(), shared->destination.data(), kCount, pauses, shared->running);
    shared->ended = true;
  });
  const bool copied = CopiedWithinTenSeconds(shared->destination[1023]);
  shared->running = false;  // now inside the first block's pause
  for (int waited = 0; waited < 10000 && !shared->ended; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!shared->ended) {
    worker.detach();
    FAIL() << "the worker did not see running cleared within 10 s of its pause";
  }
  worker.join();
  ASSERT_TRUE(copied) << "the worker copied no first block within 10 s";
  EXPECT_EQ(shared->destination[1024], 0) << "no second block after the stop";
  delete shared;
}

// What one pass leaves: destination bytes written with 0xAA, and the XOR of
// every 32-byte piece read (plus the pattern once per step in 4:1 mode).
TEST(RwTurnaroundKernel, WritesInTheModesRatioAndFoldsEveryRead) {
  constexpr std::uint64_t kLimit = 96;  // three steps of 128 source bytes
  constexpr std::size_t kCount = kLimit + 256;
  struct Case {
    std::int32_t mode;
    std::size_t bytesWritten;
    bool patternFolded;
  };
  for (const Case& c :
       {Case{0, kLimit * 4, false}, Case{1, kLimit * 2, false}, Case{2, kLimit, true}, Case{-1, kLimit, true}}) {
    SCOPED_TRACE(c.mode);
    AlignedBuffer source(kCount * 4), destination(kCount * 4);
    auto* src = static_cast<std::int32_t*>(source.data());
    for (std::size_t i = 0; i < kCount; ++i) src[i] = static_cast<std::int32_t>(i * 2654435761u);
    unsigned char want[32] = {};
    for (std::size_t piece = 0; piece < kLimit * 4 / 32; ++piece) {
      for (std::size_t b = 0; b < 32; ++b) want[b] ^= reinterpret_cast<const unsigned char*>(src)[piece * 32 + b];
    }
    if (c.patternFolded) {
      for (unsigned char& b : want) b ^= 0xAA;  // three folds of 0xAA: one remains
    }
    unsigned char acc[32] = {};
    RunRwTurnaroundPasses(src, static_cast<std::int32_t*>(destination.data()), kLimit, c.mode, 1, acc);
    EXPECT_EQ(std::memcmp(acc, want, 32), 0);
    const auto* dst = static_cast<const unsigned char*>(destination.data());
    for (std::size_t i = 0; i < kCount * 4; ++i) {
      ASSERT_EQ(dst[i], i < c.bytesWritten ? 0xAA : 0x00) << "byte " << i;
    }
  }
}

TEST(RwTurnaroundKernel, EvenPassesCancelInTheAccumulator) {
  AlignedBuffer source(352 * 4), destination(352 * 4);
  std::memset(source.data(), 0x5C, source.size());
  unsigned char acc[32];
  std::memset(acc, 0xFF, sizeof acc);
  RunRwTurnaroundPasses(static_cast<std::int32_t*>(source.data()), static_cast<std::int32_t*>(destination.data()), 96,
                        0, 2, acc);
  EXPECT_EQ(acc[0], 0);
  EXPECT_EQ(acc[31], 0);
}

TEST(BlockKernels, EachBlockOfTheOrderFromFirstElementToLast) {
  constexpr std::size_t kBlocks = 8;
  std::vector<std::int32_t> target(kBlocks * 64, -1), source(kBlocks * 64);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::int32_t>(i);
  const std::uint32_t order[] = {5, 2, 7};  // blocks 0, 1, 3, 4 and 6 are left alone

  WriteBlocks(target.data(), order, 3, 2);
  for (std::size_t b = 0; b < kBlocks; ++b) {
    const bool listed = b == 5 || b == 2 || b == 7;
    for (std::size_t k = 0; k < 64; ++k) {
      ASSERT_EQ(target[b * 64 + k], listed ? static_cast<std::int32_t>(k % 8 + 1) : -1) << b << ":" << k;
    }
  }
  // Each block sums 8 x (1 + ... + 8) = 288; three blocks, two passes.
  EXPECT_EQ(ReadBlocks(target.data(), order, 3, 2), 2 * 3 * 288);
  EXPECT_EQ(ReadBlocks(target.data(), order, 3, 0), 0);

  CopyBlocks(source.data(), target.data(), order, 3, 1);
  for (std::size_t k = 0; k < 64; ++k) {
    EXPECT_EQ(target[7 * 64 + k], source[7 * 64 + k]);
    EXPECT_EQ(target[1 * 64 + k], -1);
  }
}

}  // namespace
}  // namespace memprobe
