#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <optional>
#include <string>

#include "timing/tsc.h"

namespace memprobe {
namespace {

// A scripted machine: the performance counter runs at 1 Hz and advances by one
// per read, so the window closes after exactly one second and the measured
// frequency is the difference of the two scripted counter reads.
struct Calibrated {
  bool frequencyWorks = true;
  std::uint64_t tscDelta = 0;
  std::optional<DWORD> registryMhz;

  LONGLONG qpc = 0;
  int tscReads = 0;
  int priority = 2;
  int prioritySets = 0;
  bool sawTimeCritical = false;
  bool keyOpen = false;
};

Calibrated* g_machine = nullptr;

const HKEY kFakeKey = reinterpret_cast<HKEY>(0x5150);

Platform FakePlatform() {
  Platform p = SystemPlatform();
  p.getThreadPriority = [](HANDLE) { return g_machine->priority; };
  p.setThreadPriority = [](HANDLE, int priority) -> BOOL {
    ++g_machine->prioritySets;
    if (priority == kThreadPriorityTimeCritical) g_machine->sawTimeCritical = true;
    g_machine->priority = priority;
    return TRUE;
  };
  p.queryPerformanceFrequency = [](LARGE_INTEGER* hz) -> BOOL {
    hz->QuadPart = 1;
    return g_machine->frequencyWorks;
  };
  p.queryPerformanceCounter = [](LARGE_INTEGER* now) -> BOOL {
    now->QuadPart = g_machine->qpc++;
    return TRUE;
  };
  p.readTsc = [] { return std::uint64_t{1000} + (g_machine->tscReads++ == 0 ? 0 : g_machine->tscDelta); };
  p.regOpenKeyEx = [](HKEY root, LPCWSTR path, DWORD, REGSAM access, PHKEY key) -> LSTATUS {
    if (root != HKEY_LOCAL_MACHINE || std::wstring(path) != L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0" ||
        (access & KEY_READ) != KEY_READ || !g_machine->registryMhz) {
      return ERROR_FILE_NOT_FOUND;
    }
    g_machine->keyOpen = true;
    *key = kFakeKey;
    return ERROR_SUCCESS;
  };
  p.regQueryValueEx = [](HKEY key, LPCWSTR name, LPDWORD, LPDWORD, LPBYTE data, LPDWORD size) -> LSTATUS {
    if (key != kFakeKey || std::wstring(name) != L"~MHz" || *size != 4) return ERROR_FILE_NOT_FOUND;
    const DWORD mhz = *g_machine->registryMhz;
    std::memcpy(data, &mhz, 4);
    return ERROR_SUCCESS;
  };
  p.regCloseKey = [](HKEY key) -> LSTATUS {
    EXPECT_EQ(key, kFakeKey);
    g_machine->keyOpen = false;
    return ERROR_SUCCESS;
  };
  return p;
}

struct CalibrationCase {
  const char* name;
  bool frequencyWorks;
  std::uint64_t tscDelta;
  std::optional<DWORD> registryMhz;
  double expected;
};

class Calibration : public ::testing::TestWithParam<CalibrationCase> {};

TEST_P(Calibration, MeasuresOrFallsBack) {
  const CalibrationCase& c = GetParam();
  Calibrated machine;
  machine.frequencyWorks = c.frequencyWorks;
  machine.tscDelta = c.tscDelta;
  machine.registryMhz = c.registryMhz;
  g_machine = &machine;

  EXPECT_EQ(CalibrateTscFrequency(FakePlatform()), c.expected);
  EXPECT_TRUE(machine.sawTimeCritical);
  EXPECT_EQ(machine.priority, 2) << "priority put back";
  EXPECT_FALSE(machine.keyOpen) << "registry key closed";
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
  Calibrated machine;
  machine.tscDelta = 2'500'000'000u;
  g_machine = &machine;
  std::atomic<double> cache{0.0};
  Platform platform = FakePlatform();
  platform.tscFrequencyCache = &cache;

  EXPECT_EQ(CachedTscFrequency(platform), 2.5e9);
  const int setsAfterFirst = machine.prioritySets;
  machine.tscDelta = 4'000'000'000u;
  EXPECT_EQ(CachedTscFrequency(platform), 2.5e9);
  EXPECT_EQ(machine.prioritySets, setsAfterFirst);
  EXPECT_EQ(cache.load(), 2.5e9);
  g_machine = nullptr;
}

}  // namespace
}  // namespace memprobe
