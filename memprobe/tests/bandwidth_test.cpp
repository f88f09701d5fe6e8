#include <gtest/gtest.h>
#include <windows.h>

#include <new>

#include "bandwidth/bank_thrash.h"
#include "bandwidth/memory_bandwidth.h"
#include "process_threads.h"

namespace memprobe {
namespace {

using testing::CurrentThreadAffinity;

// The processor the measurements pin to: one this process may use (a
// container or taskset may leave it without processor 0).
const std::int32_t kCpu = testing::AllowedProcessor(0);

constexpr double kUnset = -12345.0;

TEST(MeasureMemoryBandwidthEx, NullResultWritesNothingAndNothingToMeasureIsZero) {
  double a = kUnset, b = kUnset;
  MeasureMemoryBandwidthEx(1, 1, -1, false, false, &a, nullptr, &b);
  EXPECT_EQ(a, kUnset);
  EXPECT_EQ(b, kUnset);
  for (auto [mib, iterations] : {std::pair<std::uint64_t, std::int32_t>{1, 0}, {1, -2}, {0, 3}, {~0ull, 0}}) {
    double read = kUnset, write = kUnset, copy = kUnset;
    MeasureMemoryBandwidthEx(mib, iterations, -1, true, true, &read, &write, &copy);
    EXPECT_EQ(read, 0.0);
    EXPECT_EQ(write, 0.0);
    EXPECT_EQ(copy, 0.0);
  }
}

TEST(MeasureBankThrash, NullResultWritesNothingAndNothingToMeasureIsZero) {
  double ns = kUnset;
  MeasureBankThrash(1, 1, -1, 1u, nullptr, &ns);
  EXPECT_EQ(ns, kUnset);
  for (auto [mib, passes] : {std::pair<std::uint64_t, std::int32_t>{0, 3}, {1, 0}, {1, -1}}) {
    double gibps = kUnset, perAccess = kUnset;
    MeasureBankThrash(mib, passes, -1, 1u, &gibps, &perAccess);
    EXPECT_EQ(gibps, 0.0);
    EXPECT_EQ(perAccess, 0.0);
  }
}

TEST(MeasureBankThrash, ResultsMultiplyToTheLineSize) {
  double gibps = 0, ns = 0;
  MeasureBankThrash(1, 2, kCpu, 77u, &gibps, &ns);
  EXPECT_GT(ns, 0.1);
  EXPECT_NEAR(gibps * ns, 64 / 1.073741824, 1e-9);
}

TEST(BandwidthExports, ImpossibleSizesRaiseBadAllocationWithPlacementRestored) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
  const DWORD_PTR affinity = CurrentThreadAffinity();
  // 1 TiB is more than this machine can give; 2^44 MiB and up overflow 64 bits.
  for (std::uint64_t mib : {std::uint64_t{1} << 20, std::uint64_t{1} << 44, ~std::uint64_t{0}}) {
    double a = 7, b = 8, c = 9;
    try {
      MeasureMemoryBandwidthEx(mib, 1, kCpu, false, false, &a, &b, &c);
      ADD_FAILURE() << mib << " MiB of bandwidth buffers";
    } catch (const std::bad_alloc& e) {
      EXPECT_STREQ(e.what(), "bad allocation");
    }
    // Nothing is stored before the buffers exist: the caller's values survive.
    EXPECT_EQ(a, 7) << mib << " MiB";
    EXPECT_EQ(b, 8) << mib << " MiB";
    EXPECT_EQ(c, 9) << mib << " MiB";
    try {
      MeasureBankThrash(mib, 1, kCpu, 1u, &a, &b);
      ADD_FAILURE() << mib << " MiB of chain";
    } catch (const std::bad_alloc& e) {
      EXPECT_STREQ(e.what(), "bad allocation");
    }
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_EQ(CurrentThreadAffinity(), affinity);
  }
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

}  // namespace
}  // namespace memprobe
