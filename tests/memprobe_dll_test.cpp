// memprobe.dll as the host sees it: loaded by name, exports resolved by name,
// its MSVC-ABI exceptions turned back into standard ones by the guard.
#include <gtest/gtest.h>

#include <new>

#include "library.h"
#include "memprobe.h"

namespace {

TEST(MemprobeDll, FrequencyIsPositiveAndCached) {
  probe::Library dll(L"memprobe.dll");
  auto* frequency = dll.Get<decltype(TestGetTscFrequency)>("TestGetTscFrequency");
  const double first = frequency();
  EXPECT_GT(first, 0.0);
  EXPECT_EQ(frequency(), first);
}

TEST(MemprobeDll, BadAllocationCrossesTheBoundaryAsStdBadAlloc) {
  probe::Library dll(L"memprobe.dll");
  auto measure = dll.GetGuarded<decltype(MeasureLatency)>("MeasureLatency");
  try {
    measure(~std::uint64_t{0}, 1, -1, 1);
    FAIL() << "no exception";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
}

TEST(MemprobeDll, MeasuresOneMiB) {
  probe::Library dll(L"memprobe.dll");
  auto* measure = dll.Get<decltype(MeasureLatency)>("MeasureLatency");
  EXPECT_GT(measure(1, 2, -1, 7), 0.0);
  EXPECT_EQ(measure(0, 2, -1, 7), 0.0);
}

}  // namespace
