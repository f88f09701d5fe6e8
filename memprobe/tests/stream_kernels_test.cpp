#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "bandwidth/bandwidth_phases.h"
#include "bandwidth/stream_kernels.h"
#include "abi/errors.h"
#include "memory/aligned_buffer.h"
#include "scripted_ticks.h"

namespace memprobe {
namespace {

// CPUID.(7,0):EBX of the processor running the tests.
unsigned Leaf7Ebx() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) ? ebx : 0u;
}
bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
bool HasClflushopt() { return (Leaf7Ebx() & bit_CLFLUSHOPT) != 0; }

#define SKIP_WITHOUT_AVX2() \
  if (!HasAvx2()) GTEST_SKIP() << "this processor has no AVX2 for the kernels"

// Eight lanes of 32-bit sums (wrapping) over the 64-element blocks, each lane
// sign-extended, then the rest one by one: the read kernel's result by hand.
std::int64_t LaneReference(const std::vector<std::int32_t>& v) {
  const std::size_t blocked = v.size() / 64 * 64;
  std::uint32_t lanes[8] = {};
  for (std::size_t i = 0; i < blocked; ++i) lanes[i % 8] += static_cast<std::uint32_t>(v[i]);
  std::int64_t total = 0;
  for (std::uint32_t lane : lanes) total += static_cast<std::int32_t>(lane);
  for (std::size_t i = blocked; i < v.size(); ++i) total += v[i];
  return total;
}

// An aligned array holding `values`.
struct AlignedInts {
  explicit AlignedInts(std::size_t n)
      : block(n * sizeof(std::int32_t) + 64), data(static_cast<std::int32_t*>(block.data())) {}
  AlignedBuffer block;
  std::int32_t* data;
};

TEST(SumBuffer, LanesWrapAndTheRestIsAddedOneByOne) {
  SKIP_WITHOUT_AVX2();
  // All INT32_MAX over two blocks: every lane takes 16 of them and wraps to
  // -16, so the total is -128, not 128 x INT32_MAX.
  {
    AlignedInts a(128);
    for (std::size_t i = 0; i < 128; ++i) a.data[i] = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(SumBuffer(a.data, 128), -128);
  }
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                        std::size_t{200}, std::size_t{4096 + 37}}) {
    std::vector<std::int32_t> v(n);
    std::uint32_t x = 12345;
    for (auto& e : v) {
      x = x * 1664525u + 1013904223u;
      e = static_cast<std::int32_t>(x);  // the full range, negative values too
    }
    AlignedInts a(n);
    if (n > 0) std::memcpy(a.data, v.data(), n * sizeof(std::int32_t));
    EXPECT_EQ(SumBuffer(a.data, n), LaneReference(v)) << n << " elements";
  }
}

// Kernels that write [0, n) of an array with guard elements behind it.
TEST(StreamKernels, StoreAndCopyWriteExactlyTheirElements) {
  SKIP_WITHOUT_AVX2();
  using Store = void (*)(std::int32_t*, std::size_t, std::int32_t);
  using Copy = void (*)(std::int32_t*, const std::int32_t*, std::size_t);
  for (std::size_t n : {std::size_t{5}, std::size_t{8}, std::size_t{1003}}) {
    for (bool nonTemporal : {false, true}) {
      SCOPED_TRACE(::testing::Message() << n << " elements, non-temporal " << nonTemporal);
      const Store store = nonTemporal ? StoreValueNonTemporal : StoreValue;
      const Copy copy = nonTemporal ? CopyValuesNonTemporal : CopyValues;
      AlignedInts target(n + 16), source(n + 16);
      for (std::size_t i = 0; i < n + 16; ++i) {
        target.data[i] = -1;
        source.data[i] = static_cast<std::int32_t>(i * 7);
      }
      store(target.data, n, 12345);
      for (std::size_t i = 0; i < n + 16; ++i) ASSERT_EQ(target.data[i], i < n ? 12345 : -1) << "element " << i;
      copy(target.data, source.data, n);
      for (std::size_t i = 0; i < n + 16; ++i) {
        ASSERT_EQ(target.data[i], i < n ? static_cast<std::int32_t>(i * 7) : -1) << "element " << i;
      }
    }
  }
}

TEST(StreamKernels, FlushesLeaveTheContents) {
  AlignedInts a(4096);
  for (std::size_t i = 0; i < 4096; ++i) a.data[i] = static_cast<std::int32_t>(i);
  FlushLines(a.data, 4096 * sizeof(std::int32_t));
  if (HasClflushopt()) FlushLinesOptimised(a.data, 4096 * sizeof(std::int32_t));
  for (std::size_t i = 0; i < 4096; ++i) ASSERT_EQ(a.data[i], static_cast<std::int32_t>(i));
}

TEST(BandwidthKernels, OptionsChangeOnlyTheirKernels) {
  struct Case {
    bool nonTemporal, flush, clflushopt;
    BandwidthKernels expected;
  };
  for (const Case& c : {
           Case{false, false, true, {StoreValue, CopyValues, nullptr}},
           Case{true, false, true, {StoreValueNonTemporal, CopyValuesNonTemporal, nullptr}},
           Case{false, true, true, {StoreValue, CopyValues, FlushLinesOptimised}},
           Case{true, true, true, {StoreValueNonTemporal, CopyValuesNonTemporal, FlushLinesOptimised}},
           Case{false, true, false, {StoreValue, CopyValues, FlushLines}},
       }) {
    SCOPED_TRACE(::testing::Message() << "non-temporal " << c.nonTemporal << ", flush " << c.flush << ", clflushopt "
                                      << c.clflushopt);
    const BandwidthKernels k =
        SelectBandwidthKernels(c.nonTemporal, c.flush, c.clflushopt ? FlushLinesOptimised : FlushLines);
    EXPECT_EQ(k.store, c.expected.store);
    EXPECT_EQ(k.copy, c.expected.copy);
    EXPECT_EQ(k.flush, c.expected.flush);
  }
}

using testing::g_clock;
using testing::ScriptedClockNow;

// 1 MiB buffers, four passes per phase; the scripted clock gives the write 4
// ms, the read 8 ms and the copy 2 ms: 0.9765625, 0.48828125 and 3.90625 GiB/s
// (copy counts both buffers).
TEST(BandwidthPhases, ExactGiBPerSecondInPhaseOrder) {
  SKIP_WITHOUT_AVX2();
  const std::size_t n = 262144;
  AlignedInts source(n), target(n);
  for (std::size_t i = 0; i < n; ++i) source.data[i] = 1;
  std::memset(target.data, 0, n * sizeof(std::int32_t));
  for (bool nonTemporal : {false, true}) {
    for (bool flush : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "non-temporal " << nonTemporal << ", flush " << flush);
      g_clock = testing::IntervalScript<std::int64_t>(5'000'000'000, {4'000'000, 8'000'000, 2'000'000});
      double read = -1, write = -1, copy = -1;
      const BandwidthRun run = RunBandwidthPhases(
          source.data, target.data, n, 4,
          SelectBandwidthKernels(nonTemporal, flush, HasClflushopt() ? FlushLinesOptimised : FlushLines),
          ScriptedClockNow, &read, &write, &copy);
      EXPECT_TRUE(g_clock.Exhausted());
      EXPECT_DOUBLE_EQ(write, 0.9765625);
      EXPECT_DOUBLE_EQ(read, 0.48828125);
      EXPECT_DOUBLE_EQ(copy, 3.90625);
      // The read passes summed what the write passes stored; the copy ran last.
      EXPECT_EQ(run.checksum, std::int64_t{4} * 12345 * static_cast<std::int64_t>(n));
      EXPECT_EQ(run.passCount, 8);
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(target.data[i], 1) << "element " << i;
    }
  }
}

TEST(BandwidthPhases, ByteCountsThatOverflowAreBadAllocation) {
  EXPECT_EQ(BandwidthBufferBytes(1), 1048576u);
  EXPECT_EQ(BandwidthBufferBytes((std::uint64_t{1} << 44) - 1), ((std::uint64_t{1} << 44) - 1) << 20);
  for (std::uint64_t mib : {std::uint64_t{1} << 44, ~std::uint64_t{0}}) {
    try {
      BandwidthBufferBytes(mib);
      ADD_FAILURE() << mib << " MiB accepted";
    } catch (const std::bad_alloc& e) {
      EXPECT_STREQ(e.what(), "bad allocation");
    }
  }
  EXPECT_EQ(GiBPerSecond(1048576.0, 0), 0.0) << "no time passed: no figure";
}

}  // namespace
}  // namespace memprobe
