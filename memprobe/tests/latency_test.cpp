#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <new>

#include "latency/measure_latency.h"
#include "timing/tsc.h"
#include "process_threads.h"

namespace memprobe {
namespace {

using testing::CurrentThreadAffinity;

// The processor the measurements pin to: one this process may use (a
// container or taskset may leave it without processor 0).
const std::int32_t kCpu = testing::AllowedProcessor(0);

struct Placement {
  int priority;
  DWORD_PTR affinity;
};

Placement CurrentPlacement() { return {GetThreadPriority(GetCurrentThread()), CurrentThreadAffinity()}; }

double SecondsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

TEST(MeasureLatency, NothingToMeasureGivesZeroAfterTheWarmUp) {
  struct Case {
    std::uint64_t mib;
    std::int32_t iterations;
  };
  for (const Case c : {Case{0, 3}, Case{1, 0}, Case{1, -5}, Case{0, 0}}) {
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    EXPECT_EQ(MeasureLatency(c.mib, c.iterations, -1, 1u), 0.0) << c.mib << " MiB, " << c.iterations << " passes";
    EXPECT_GE(SecondsSince(start), 0.050) << "the scope's warm-up runs before the arguments are looked at";
  }
}

TEST(MeasureLatency, OneMiBGivesAPlausibleFigure) {
  const double ns = MeasureLatency(1, 3, kCpu, 12345u);
  EXPECT_GT(ns, 0.1);
  EXPECT_LT(ns, 1000.0);
}

TEST(MeasureLatency, ImpossibleSizesRaiseBadAllocationWithPlacementRestored) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
  const Placement before = CurrentPlacement();
  // 1 TiB is more than this machine can give; 2^44 MiB and up overflow 64 bits.
  for (std::uint64_t mib : {std::uint64_t{1} << 20, std::uint64_t{1} << 44, ~std::uint64_t{0}}) {
    try {
      MeasureLatency(mib, 1, kCpu, 1u);
      ADD_FAILURE() << mib << " MiB measured";
    } catch (const std::bad_alloc& e) {
      EXPECT_STREQ(e.what(), "bad allocation");
    }
    const Placement after = CurrentPlacement();
    EXPECT_EQ(after.priority, before.priority);
    EXPECT_EQ(after.affinity, before.affinity);
  }
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
}

// An independent second against the performance counter, with plain rdtsc.
double IndependentTscFrequency() {
  LARGE_INTEGER q, start, now;
  QueryPerformanceFrequency(&q);
  QueryPerformanceCounter(&start);
  const std::uint64_t t0 = __builtin_ia32_rdtsc();
  do {
    QueryPerformanceCounter(&now);
  } while (now.QuadPart - start.QuadPart < q.QuadPart);
  const std::uint64_t t1 = __builtin_ia32_rdtsc();
  return static_cast<double>(t1 - t0) * static_cast<double>(q.QuadPart) /
         static_cast<double>(now.QuadPart - start.QuadPart);
}

TEST(GetTscFrequency, AgreesWithAnIndependentMeasurementAndIsCached) {
  const double calibrated = GetTscFrequency();
  const double independent = IndependentTscFrequency();
  EXPECT_NEAR(calibrated / independent, 1.0, 0.001) << calibrated << " Hz against " << independent << " Hz";
  EXPECT_EQ(GetTscFrequency(), calibrated);
}

}  // namespace
}  // namespace memprobe
