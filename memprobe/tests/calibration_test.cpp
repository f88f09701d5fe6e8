#include <gtest/gtest.h>

#include <optional>

#include "scaffolding/tsc.h"

namespace memprobe {
namespace {

// A scripted machine: the performance counter runs at 1 Hz and advances by one
// per read, so the window closes after exactly one second and the measured
// frequency is the difference of the two scripted counter reads.
struct FakeMachine {
  bool frequencyWorks = true;
  std::uint64_t tscDelta = 0;
  std::optional<std::uint32_t> registryMhz;

  std::int64_t qpc = 0;
  int tscReads = 0;
  int priority = 2;
  int prioritySets = 0;
  bool sawTimeCritical = false;
};

FakeMachine* g_machine = nullptr;

const TscCalibrationPlatform kFakePlatform = {
    [] { return g_machine->priority; },
    [](int p) {
      ++g_machine->prioritySets;
      if (p == kThreadPriorityTimeCritical) g_machine->sawTimeCritical = true;
      g_machine->priority = p;
    },
    [](std::int64_t* hz) {
      *hz = 1;
      return g_machine->frequencyWorks;
    },
    [] { return g_machine->qpc++; },
    [] { return std::uint64_t{1000} + (g_machine->tscReads++ == 0 ? 0 : g_machine->tscDelta); },
    [](std::uint32_t* mhz) {
      if (!g_machine->registryMhz) return false;
      *mhz = *g_machine->registryMhz;
      return true;
    },
};

struct CalibrationCase {
  const char* name;
  bool frequencyWorks;
  std::uint64_t tscDelta;
  std::optional<std::uint32_t> registryMhz;
  double expected;
};

class Calibration : public ::testing::TestWithParam<CalibrationCase> {};

TEST_P(Calibration, MeasuresOrFallsBack) {
  const CalibrationCase& c = GetParam();
  FakeMachine machine;
  machine.frequencyWorks = c.frequencyWorks;
  machine.tscDelta = c.tscDelta;
  machine.registryMhz = c.registryMhz;
  g_machine = &machine;

  EXPECT_EQ(CalibrateTscFrequency(kFakePlatform), c.expected);
  EXPECT_TRUE(machine.sawTimeCritical);
  EXPECT_EQ(machine.priority, 2) << "priority put back";
  g_machine = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Cases, Calibration,
                         ::testing::Values(CalibrationCase{"plausible", true, 3'000'000'000u, 1234u, 3e9},
                                           CalibrationCase{"exactly100MHz", true, 100'000'000u, 3600u, 1e8},
                                           CalibrationCase{"exactly10GHz", true, 10'000'000'000u, 3600u, 1e10},
                                           CalibrationCase{"justBelow100MHz", true, 99'999'999u, 3600u, 3.6e9},
                                           CalibrationCase{"above10GHz", true, 10'000'000'001u, 3600u, 3.6e9},
                                           CalibrationCase{"counterFails", false, 0u, 3600u, 3.6e9},
                                           CalibrationCase{"registryZero", false, 0u, 0u, 3.5e9},
                                           CalibrationCase{"registryMissing", true, 5u, std::nullopt, 3.5e9}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(CachedTscFrequency, SecondCallReturnsTheCacheWithoutTouchingPriority) {
  FakeMachine machine;
  machine.tscDelta = 2'500'000'000u;
  g_machine = &machine;
  std::atomic<double> cache{0.0};

  EXPECT_EQ(CachedTscFrequency(cache, kFakePlatform), 2.5e9);
  const int setsAfterFirst = machine.prioritySets;
  machine.tscDelta = 4'000'000'000u;
  EXPECT_EQ(CachedTscFrequency(cache, kFakePlatform), 2.5e9);
  EXPECT_EQ(machine.prioritySets, setsAfterFirst);
  EXPECT_EQ(cache.load(), 2.5e9);
  g_machine = nullptr;
}

}  // namespace
}  // namespace memprobe
