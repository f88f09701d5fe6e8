// The workload exports as the host sees them: loaded by name, resolved by
// name, what they raise caught through the guard as the standard types.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "library.h"
#include "memprobe.h"

namespace {

template <typename Call>
void ExpectRaised(Call call, const char* text) {
  try {
    call();
    ADD_FAILURE() << "nothing raised, expected " << text;
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), text);
  }
}

TEST(WorkloadsDll, AllocationFailuresAndLengthErrorsReachTheCaller) {
  probe::Library dll(L"memprobe.dll");
  const std::uint64_t huge = std::uint64_t{1} << 44;
  double a = 0, b = 0, c = 0;
  int32_t n = 0, m = 0;
  auto scattered = dll.GetGuarded<decltype(MeasureLocalScatteredPattern)>("MeasureLocalScatteredPattern");
  ExpectRaised([&] { scattered(huge, 16, 10, -1, 0, 1, 0.0, &a, &b, nullptr, nullptr, &n, &m); }, "bad allocation");
  auto refresh = dll.GetGuarded<decltype(MeasureDramRefreshImpact)>("MeasureDramRefreshImpact");
  ExpectRaised([&] { refresh(huge, 10, -1, 1, &a, &b); }, "bad allocation");
  ExpectRaised([&] { refresh(1, -1, -1, 1, &a, &b); }, "vector too long");
  auto turnaround = dll.GetGuarded<decltype(MeasureRwTurnaround)>("MeasureRwTurnaround");
  ExpectRaised([&] { turnaround(huge, 0, 1, -1); }, "bad allocation");
  auto mlp = dll.GetGuarded<decltype(MeasureMLP_Efficiency)>("MeasureMLP_Efficiency");
  ExpectRaised([&] { mlp(huge, 4, 8, 1000, -1, 1, true, &a, &b, &c, nullptr, nullptr, nullptr); }, "bad allocation");
  auto stutter = dll.GetGuarded<decltype(MeasureGameSimStutter)>("MeasureGameSimStutter");
  ExpectRaised([&] { stutter(huge, 10, 0, 100, -1, 1000, &a, &b, &c); }, "bad allocation");
  ExpectRaised([&] { stutter(1, 10, -1, 100, -1, 1000, &a, &b, &c); }, "vector too long");
  auto game = dll.GetGuarded<decltype(GameLikeBandwidth)>("GameLikeBandwidth");
  ExpectRaised([&] { game(huge, 1, 0, 0, false, &a, &b, &c); }, "bad allocation");
}

TEST(WorkloadsDll, FiguresThroughTheBoundary) {
  probe::Library dll(L"memprobe.dll");
  double mean = 0, eff = 0;
  dll.GetGuarded<decltype(MeasureMLP_Efficiency)>("MeasureMLP_Efficiency")(4, 4, 8, 1000, -1, 3, true, &mean, nullptr,
                                                                           nullptr, nullptr, &eff, nullptr);
  EXPECT_GT(mean, 0.0);
  EXPECT_GE(eff, 1.0);
  EXPECT_LE(eff, 4.0);
  EXPECT_GT(dll.GetGuarded<decltype(MeasureRwTurnaround)>("MeasureRwTurnaround")(2, 1, 1, -1), 0.0);
  double read = -1, write = -1, copy = -1;
  dll.GetGuarded<decltype(GameLikeBandwidth)>("GameLikeBandwidth")(2, 1, 0, 0, true, &read, &write, &copy);
  EXPECT_GT(read, 0.0);
  EXPECT_GT(write, 0.0);
  EXPECT_GT(copy, 0.0);
}

}  // namespace
