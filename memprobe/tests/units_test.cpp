// The figures' units, scale and averaging, pinned with scripted counters of
// known frequency: each measurement runs for real (real chains, real threads)
// but reads its time from the table, so the figure in nanoseconds is exact.
#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>
#include <optional>
#include <vector>

#include "fake_processor_information.h"
#include "latency/cross_ccd.h"
#include "latency/measure_latency.h"
#include "latency/pingpong.h"
#include "process_threads.h"
#include "scripted_counters.h"

namespace memprobe {
namespace {

using testing::CounterScript;
using testing::CraftedRecords;
using testing::FakeMachine;

// A table whose counters are scripted: every TSC read advances by
// `tscPerRead`, every performance-counter read (2^24 Hz, 0.125 s a read) by
// `tscPerQpcRead`, and the frequency cache starts at `cachedHz`.
class Scripted : public testing::NoThreadLeft {
 protected:
  void Use(double cachedHz, std::uint64_t tscPerRead, std::uint64_t tscPerQpcRead = 0) {
    script_.tscPerRead = tscPerRead;
    script_.tscPerQpcRead = tscPerQpcRead;
    script_.tscReads = 0;
    platform_ = testing::WithScriptedCounters(SystemPlatform(), script_, cache_, cachedHz);
    scope_.emplace(platform_);
  }
  void TearDown() override {
    scope_.reset();
    testing::NoThreadLeft::TearDown();
  }
  CounterScript script_;
  std::atomic<double> cache_{0.0};
  Platform platform_{};
  std::optional<PlatformScope> scope_;
};

// 1 MiB is 16,384 loads a pass; a pass is 1000 ticks between its two reads.
TEST_F(Scripted, LatencyIsNanosecondsPerLoadWhateverThePassCount) {
  struct Case {
    std::int32_t passes;
    double hz;
    double ns;
  };
  for (const Case c : {Case{1, 2e9, 500.0 / 16384}, Case{10, 2e9, 500.0 / 16384}, Case{1, 4e9, 250.0 / 16384},
                       Case{10, 4e9, 250.0 / 16384}}) {
    Use(c.hz, 1000);
    EXPECT_EQ(MeasureLatency(1, c.passes, -1, 7u), c.ns) << c.passes << " passes at " << c.hz << " Hz";
    EXPECT_EQ(script_.tscReads, 2 * c.passes) << "two counter reads a pass, nothing else timed";
  }
}

// A batch is 4000 ticks between its two reads.
TEST_F(Scripted, CrossCcdIsOneWayNanosecondsPerHandOver) {
  struct Case {
    std::int32_t rounds;
    double hz;
    double ns;
  };
  for (const Case c : {Case{10, 1e9, 200.0}, Case{10, 2e9, 100.0}, Case{4, 1e9, 500.0}, Case{1, 1e9, 2000.0}}) {
    Use(c.hz, 4000);
    double median = -1, p95 = -1, p99 = -1;
    MeasureCrossCcdPingPong(c.rounds, -1, -1, 5, &median, &p95, &p99);
    EXPECT_EQ(median, c.ns) << c.rounds << " round trips at " << c.hz << " Hz";
    EXPECT_EQ(p95, c.ns);
    EXPECT_EQ(p99, c.ns);
  }
}

// Pair threads are placed by recording only: the fake cores need not exist.
thread_local int t_pinnedNumber = -1;
std::mutex g_pinsLock;
std::vector<std::pair<DWORD, int>> g_pins;

BOOL WINAPI RecordIdealProcessor(HANDLE, PPROCESSOR_NUMBER number, PPROCESSOR_NUMBER) {
  t_pinnedNumber = number->Number;
  const std::lock_guard<std::mutex> lock(g_pinsLock);
  g_pins.emplace_back(GetCurrentThreadId(), number->Number);
  return TRUE;
}
DWORD_PTR WINAPI KeepAffinity(HANDLE, DWORD_PTR) { return 1; }

Platform WithRecordedPlacement(Platform p) {
  g_pins.clear();
  p.setThreadIdealProcessorEx = &RecordIdealProcessor;
  p.setThreadAffinityMask = &KeepAffinity;
  return testing::WithFakeProcessorInformation(p);
}

FakeMachine Cores(int count) { return FakeMachine{CraftedRecords::Machine(1, count, 1).bytes()}; }

// The matrix calibration sees 0.125 s of performance counter and
// tscPerQpcRead + tscPerRead ticks: 124,000 + 1000 ticks give 1 MHz, so a
// round trip of 1000 ticks is 1 ms.
TEST_F(Scripted, PingPongSamplesAreNanosecondsAtTheCalibratedFrequency) {
  struct Case {
    std::uint64_t tscPerQpcRead;
    double ns;
  };
  for (const Case c : {Case{124'000, 1e6}, Case{249'000, 5e5}}) {
    Use(0.0, 1000, c.tscPerQpcRead);
    const PlatformScope placed(WithRecordedPlacement(platform_));
    testing::g_fakeMachine = Cores(2);
    double* m[6] = {};
    std::int32_t cores = 0;
    ASSERT_EQ(RunPingPongLatency(2, 3, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &cores), 1);
    ASSERT_EQ(cores, 2);
    for (const double* matrix : m) {
      EXPECT_EQ(matrix[1], c.ns);
      EXPECT_EQ(matrix[2], c.ns);
      EXPECT_EQ(matrix[0] + matrix[3], 0.0);
    }
    FreeMatricesLatency(m[0], m[1], m[2], m[3], m[4], m[5]);
  }
}

// Only initiators read the counter inside a pair (opening, then closing
// read); the closing read makes the round trip 1000 * (10 * initiator +
// responder + 1) ticks, the responder being the other pair thread placed
// last. The coordinator's calibration reads the ordinary script.
std::uint64_t PairTicks() {
  if (t_pinnedNumber < 0) return testing::ScriptedTscRead();
  thread_local std::uint64_t reads = 0;
  if (reads++ % 2 == 0) return 0;
  int responder = -1;
  {
    const std::lock_guard<std::mutex> lock(g_pinsLock);
    for (auto it = g_pins.rbegin(); it != g_pins.rend() && responder < 0; ++it) {
      if (it->first != GetCurrentThreadId()) responder = it->second;
    }
  }
  return 1000u * static_cast<std::uint64_t>(10 * t_pinnedNumber + responder + 1);
}

TEST_F(Scripted, EachPairLandsAtRowInitiatorColumnResponder) {
  Use(0.0, 1000, 124'000);  // 1 MHz: a tick is 1000 ns
  Platform pairs = WithRecordedPlacement(platform_);
  pairs.readTsc = &PairTicks;
  const PlatformScope placed(pairs);
  testing::g_fakeMachine = Cores(3);
  double* m[6] = {};
  std::int32_t cores = 0;
  ASSERT_EQ(RunPingPongLatency(1, 2, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &cores), 1);
  ASSERT_EQ(cores, 3);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double expected = i == j ? 0.0 : 1e6 * (10 * i + j + 1);
      EXPECT_EQ(m[0][i * 3 + j], expected) << "row " << i << ", column " << j;
    }
  }
  FreeMatricesLatency(m[0], m[1], m[2], m[3], m[4], m[5]);
}

// The pair on its own, at a frequency given by the caller.
TEST_F(Scripted, APairsSamplesAreTicksTimesNanosecondsPerTick) {
  Use(0.0, 1000);
  const PlatformScope placed(WithRecordedPlacement(platform_));
  for (const double hz : {1e6, 2e6}) {
    const PingPongStats s = MeasurePingPongPair(CurrentPlatform(), {0, 0, 0, 0}, {1, 0, 1, 0}, 4, 6, hz);
    const double ns = 1000 * 1e9 / hz;
    for (double v : {s.mean, s.median, s.p95, s.p99, s.min, s.max}) EXPECT_EQ(v, ns) << hz << " Hz";
  }
}

}  // namespace
}  // namespace memprobe
