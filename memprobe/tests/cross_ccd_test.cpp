#include <gtest/gtest.h>
#include <windows.h>

#include "latency/cross_ccd.h"
#include "process_threads.h"
#include "scoped_handle.h"
#include "timing/tsc.h"

namespace memprobe {
namespace {

using testing::ProcessorCount;

struct Results {
  double median = -1, p95 = -1, p99 = -1;  // -1: not written
};

Results Measure(std::int32_t rounds, std::int32_t cpu, std::int32_t responder, std::int32_t samples) {
  Results r;
  MeasureCrossCcdPingPong(rounds, cpu, responder, samples, &r.median, &r.p95, &r.p99);
  return r;
}

// Every test here checks that no responder is left behind.
class CrossCcd : public testing::NoThreadLeft {};

TEST_F(CrossCcd, OneProcessorForBothIsFarSlowerThanTwo) {
  if (ProcessorCount() < 2) GTEST_SKIP() << "needs 2 processors to compare with";
  const int a = testing::AllowedProcessor(0), b = testing::AllowedProcessor(1);
  const Results two = Measure(50, a, b, 20);
  // On one processor each hand-over waits for the scheduler to switch threads.
  const Results one = Measure(2, a, a, 3);
  EXPECT_GT(two.median, 0.0);
  EXPECT_LE(two.median, two.p95);
  EXPECT_LE(two.p95, two.p99);
  EXPECT_GT(one.median, 10 * two.median) << "one processor " << one.median << " ns, two " << two.median << " ns";
}

TEST_F(CrossCcd, OneSampleIsAllThreeResults) {
  const Results r = Measure(10, -1, -1, 1);
  EXPECT_GT(r.median, 0.0);
  EXPECT_EQ(r.p95, r.median);
  EXPECT_EQ(r.p99, r.median);
}

TEST_F(CrossCcd, NonPositiveRoundTripsPerSampleAreTakenAsOne) {
  for (std::int32_t rounds : {0, -3}) {
    const Results r = Measure(rounds, -1, -1, 3);
    EXPECT_GT(r.median, 0.0) << rounds;
    EXPECT_LT(r.p99, 1e9) << rounds;
  }
}

HANDLE WINAPI NoThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

Platform WithoutThreads() {
  Platform p = SystemPlatform();
  p.createThread = &NoThread;
  return p;
}

// The calibration never gives less than 100 MHz, so only a cache can hold an
// unusable frequency.
std::atomic<double> g_unusableCache{-1.0};
Platform WithoutFrequency() {
  Platform p = SystemPlatform();
  p.tscFrequencyCache = &g_unusableCache;
  return p;
}

TEST_F(CrossCcd, ZerosWhenThereIsNothingToMeasure) {
  struct Case {
    const char* name;
    Platform platform;
    std::int32_t samples;
  };
  const Case cases[] = {
      {"no samples", SystemPlatform(), 0},
      {"negative samples", SystemPlatform(), -2},
      {"responder cannot be created", WithoutThreads(), 5},
      {"no usable frequency, responder started and joined", WithoutFrequency(), 5},
  };
  for (const Case& c : cases) {
    const PlatformScope scope(c.platform);
    const Results r = Measure(4, -1, -1, c.samples);
    EXPECT_EQ(r.median, 0.0) << c.name;
    EXPECT_EQ(r.p95, 0.0) << c.name;
    EXPECT_EQ(r.p99, 0.0) << c.name;
  }
}

TEST_F(CrossCcd, ANullResultPointerWritesNothing) {
  for (int missing = 0; missing < 3; ++missing) {
    double values[3] = {5, 5, 5};
    double* targets[3] = {&values[0], &values[1], &values[2]};
    targets[missing] = nullptr;
    MeasureCrossCcdPingPong(4, -1, -1, 3, targets[0], targets[1], targets[2]);
    EXPECT_EQ(values[0] + values[1] + values[2], 15.0) << missing;
  }
}

TEST(RespondCrossPing, AnswersOddValuesUntilStopWithoutFlags) {
  CrossPingLine line;
  CrossPingStart start{&line, -1, nullptr, nullptr};
  const win::ScopedHandle thread(CreateThread(nullptr, 0, RespondCrossPing, &start, 0, nullptr));
  ASSERT_TRUE(thread);
  for (std::uint32_t v = 1; v < 9; v += 2) {
    line.counter.store(v, std::memory_order_relaxed);
    while (line.counter.load(std::memory_order_relaxed) != v + 1) YieldProcessor();
  }
  line.stop.store(true, std::memory_order_relaxed);
  EXPECT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeThread(thread.get(), &code);
  EXPECT_EQ(code, 0u);
}

}  // namespace
}  // namespace memprobe
