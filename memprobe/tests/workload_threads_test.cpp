// The two probes with worker threads: real threads under Wine, every worker
// ended when the call returns (also when one cannot start, forced through the
// platform table), the processors the workers ask for, and the figures' units
// with a scripted clock.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bandwidth/game_like_bandwidth.h"
#include "platform/platform.h"
#include "process_threads.h"
#include "scripted_ticks.h"
#include "workloads/game_sim_stutter.h"

namespace memprobe {
namespace {

using testing::NoThreadLeft;

// No SCOPED_TRACE here: under Wine GoogleTest starts a watcher thread for the
// first thread that uses its per-thread trace, which the count would see.

// Thread starts through the table: counted, and refused from the n-th on.
std::atomic<int> g_starts{0};
std::atomic<int> g_refuseFrom{1 << 30};
HANDLE WINAPI CountedCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE routine,
                                  LPVOID argument, DWORD flags, LPDWORD id) {
  if (g_starts++ >= g_refuseFrom) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return CreateThread(security, stack, routine, argument, flags, id);
}

// The mask each worker (every thread but the test's own) first asks to be
// pinned to; its later call puts its old mask back.
std::mutex g_masksLock;
std::vector<DWORD> g_workerIds;
std::vector<DWORD_PTR> g_workerMasks;
DWORD g_testThread = 0;
DWORD_PTR WINAPI RecordedAffinity(HANDLE thread, DWORD_PTR mask) {
  const DWORD self = GetCurrentThreadId();
  if (self != g_testThread) {
    const std::lock_guard<std::mutex> hold(g_masksLock);
    if (std::find(g_workerIds.begin(), g_workerIds.end(), self) == g_workerIds.end()) {
      g_workerIds.push_back(self);
      g_workerMasks.push_back(mask);
    }
  }
  return SetThreadAffinityMask(thread, mask);
}

class Workers : public NoThreadLeft {
 protected:
  // The real system, with thread starts counted and refused from `refuseFrom`
  // on, and the workers' affinity requests recorded.
  const Platform& Counted(int refuseFrom = 1 << 30) {
    g_starts = 0;
    g_refuseFrom = refuseFrom;
    g_testThread = GetCurrentThreadId();
    g_workerMasks.clear();
    g_workerIds.clear();
    platform_ = SystemPlatform();
    platform_.createThread = &CountedCreateThread;
    platform_.setThreadAffinityMask = &RecordedAffinity;
    return platform_;
  }
  static std::vector<DWORD_PTR> WorkerMasks() {
    std::vector<DWORD_PTR> masks = g_workerMasks;
    std::sort(masks.begin(), masks.end());
    return masks;
  }
  Platform platform_{};
};

struct Stutter {
  double median = -1, p99 = -1, percent = -1;
};

Stutter RunStutter(std::int32_t workers, std::int32_t cpu, bool wantPercent = true) {
  Stutter s;
  MeasureGameSimStutter(1, 100, workers, 100, cpu, 1000, &s.median, &s.p99, wantPercent ? &s.percent : nullptr);
  return s;
}

TEST_F(Workers, StutterWorkersRunOnTheOtherProcessorsAndAreJoined) {
  const PlatformScope scope(Counted());
  const Stutter s = RunStutter(4, 1);
  EXPECT_EQ(g_starts, 4);
  // The measuring thread keeps processor 1; the workers take 0, 2, 3 and 4.
  EXPECT_EQ(WorkerMasks(), (std::vector<DWORD_PTR>{1u << 0, 1u << 2, 1u << 3, 1u << 4}));
  EXPECT_GT(s.median, 0.0);
  EXPECT_GE(s.p99, s.median);
  EXPECT_GE(s.percent, 0.0);
  EXPECT_LE(s.percent, 100.0);
}

TEST_F(Workers, StutterWithoutWorkersStartsNoThreadAndWithoutPercentStillMeasures) {
  const PlatformScope scope(Counted());
  const Stutter s = RunStutter(0, -1, false);
  EXPECT_EQ(g_starts, 0);
  EXPECT_GT(s.median, 0.0);
  EXPECT_EQ(s.percent, -1);
}

TEST_F(Workers, StutterWithAMissingResultDoesNothing) {
  const PlatformScope scope(Counted());
  double median = -1, p99 = -1, percent = -1;
  MeasureGameSimStutter(1, 100, 3, 100, 0, 1000, &median, nullptr, &percent);
  MeasureGameSimStutter(1, 100, 3, 100, 0, 1000, nullptr, &p99, &percent);
  EXPECT_EQ(g_starts, 0);
  EXPECT_EQ(median, -1);
  EXPECT_EQ(p99, -1);
  EXPECT_EQ(percent, -1);
}

TEST_F(Workers, StutterWorkerThatCannotStartStopsTheOthersAndGivesZeros) {
  for (const int refuseFrom : {0, 2}) {
    const PlatformScope scope(Counted(refuseFrom));
    const Stutter s = RunStutter(3, 0);
    EXPECT_EQ(g_starts, refuseFrom + 1);
    EXPECT_EQ(s.median, 0.0) << "refused from start " << refuseFrom;
    EXPECT_EQ(s.p99, 0.0) << "refused from start " << refuseFrom;
    EXPECT_EQ(s.percent, 0.0) << "refused from start " << refuseFrom;
  }
}

TEST_F(Workers, StutterNegativeWorkerCountIsALengthError) {
  const PlatformScope scope(Counted());
  Stutter s;
  try {
    MeasureGameSimStutter(1, 100, -2, 100, 0, 1000, &s.median, &s.p99, nullptr);
    ADD_FAILURE() << "measured";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "vector too long");
  }
  EXPECT_EQ(g_starts, 0);
  EXPECT_EQ(s.median, 0.0);
}

// The load behind "under load": a released worker copies its source into its
// destination, block after block, until running is cleared.
TEST_F(Workers, StutterWorkerCopiesItsSourceUntilStopped) {
  constexpr std::size_t kCount = 4096;  // blocks at 0, 1024 and 2048
  std::atomic<bool> running{true}, start{true};
  std::atomic<std::int32_t> ready{0};
  StutterWorker record;
  record.source.Assign(kCount, 1);
  record.destination.Assign(kCount, 0);
  record.intensity = 100;
  record.running = &running;
  record.ready = &ready;
  record.start = &start;
  record.cpu = -1;
  std::thread worker([&record] { RunStutterWorker(&record); });
  std::int32_t* destination = record.destination.data();
  for (int waited = 0; waited < 10000; ++waited) {
    if (std::atomic_ref<std::int32_t>(destination[2 * 1024 + 1023]).load() == 1) break;
    Sleep(1);
  }
  running = false;
  worker.join();
  EXPECT_EQ(ready.load(), 1);
  EXPECT_EQ(std::count(destination, destination + 3 * 1024, 1), 3 * 1024) << "every block below the limit copied";
  EXPECT_EQ(std::count(destination + 3 * 1024, destination + kCount, 0), 1024) << "the last block never";
}

// Every frame's two counter reads are 1024 ticks apart at 1.024 GHz: 1000 ns
// per frame, 250 ns per access over 4 accesses.
std::atomic<std::uint64_t> g_tsc{0};
std::uint64_t TickBy1024() { return g_tsc += 1024; }

TEST_F(Workers, StutterFigureIsNanosecondsPerAccess) {
  for (const double hz : {1.024e9, 2.048e9}) {
    std::atomic<double> cache{hz};
    Platform p = SystemPlatform();
    p.readTsc = &TickBy1024;
    p.tscFrequencyCache = &cache;
    const PlatformScope scope(p);
    double median = 0, p99 = 0, percent = -1;
    MeasureGameSimStutter(1, 4, 0, 100, -1, 10, &median, &p99, &percent);
    EXPECT_DOUBLE_EQ(median, 250.0 * 1.024e9 / hz);
    EXPECT_DOUBLE_EQ(p99, median);
    EXPECT_EQ(percent, 0.0);
  }
}

// Frames of 1, 2, ... 1000 ns per access (one access a frame at 1 GHz),
// listed from the slowest: the median is position 499.5 of the sorted frames
// (500.5), the 99th percentile position 989.01 (990.01), and the frames above
// 1.5 x 500.5 ns are the 250 from 751 ns up.
TEST_F(Workers, StutterPercentilesArePositionsInTheSortedFrames) {
  testing::Script<std::uint64_t> ticks;
  std::uint64_t now = 5000;
  for (std::uint64_t ns = 1000; ns >= 1; --ns) {
    ticks.values.push_back(now);
    ticks.values.push_back(now += ns);
  }
  testing::g_ticks = ticks;
  std::atomic<double> cache{1e9};
  Platform p = SystemPlatform();
  p.readTsc = &testing::ScriptedTickRead;
  p.tscFrequencyCache = &cache;
  const PlatformScope scope(p);
  double median = 0, p99 = 0, percent = -1;
  MeasureGameSimStutter(1, 1, 0, 100, -1, 1000, &median, &p99, &percent);
  EXPECT_TRUE(testing::g_ticks.Exhausted());
  EXPECT_DOUBLE_EQ(median, 500.5);
  EXPECT_DOUBLE_EQ(p99, 990.01);
  EXPECT_DOUBLE_EQ(percent, 25.0);
}

struct Bandwidth {
  double read = -1, write = -1, copy = -1;
};

Bandwidth RunGameLike(std::uint64_t mib, std::int32_t passes, std::int32_t first, std::int32_t last,
                      bool flush = false) {
  Bandwidth b;
  GameLikeBandwidth(mib, passes, first, last, flush, &b.read, &b.write, &b.copy);
  return b;
}

TEST_F(Workers, GameLikeRunsOneWorkerPerProcessorInEachPhase) {
  const PlatformScope scope(Counted());
  const Bandwidth b = RunGameLike(4, 2, 3, 3, true);
  EXPECT_EQ(g_starts, 3) << "one worker in each of the three phases";
  EXPECT_EQ(WorkerMasks(), (std::vector<DWORD_PTR>(3, 1u << 3)));
  EXPECT_GT(b.write, 0.0);
  EXPECT_GT(b.read, 0.0);
  EXPECT_GT(b.copy, 0.0);
}

TEST_F(Workers, GameLikeNegativeIndicesRunUnpinned) {
  const PlatformScope scope(Counted());
  const Bandwidth b = RunGameLike(2, 1, -1, 0);
  EXPECT_EQ(g_starts, 6);
  EXPECT_EQ(WorkerMasks(), (std::vector<DWORD_PTR>(3, 1u << 0))) << "only worker 1 (processor 0) is pinned";
  EXPECT_GT(b.copy, 0.0);
}

TEST_F(Workers, GameLikeNothingToMeasureStartsNoThread) {
  struct Case {
    std::uint64_t mib;
    std::int32_t passes, first, last;
  };
  for (const Case c : {Case{1, 0, 0, 1}, Case{0, 1, 0, 1}, Case{1, 1, 2, 1}, Case{1, 1, 0, 64}}) {
    const PlatformScope scope(Counted());
    const Bandwidth b = RunGameLike(c.mib, c.passes, c.first, c.last);
    const auto what = [&] {
      return ::testing::Message() << c.mib << " MiB, " << c.passes << " passes, " << c.first << "-" << c.last;
    };
    EXPECT_EQ(g_starts, 0) << what();
    EXPECT_EQ(b.read, 0.0) << what();
    EXPECT_EQ(b.write, 0.0) << what();
    EXPECT_EQ(b.copy, 0.0) << what();
  }
  const PlatformScope scope(Counted());
  double read = -1, write = -1;
  GameLikeBandwidth(1, 1, 0, 0, false, &read, &write, nullptr);
  EXPECT_EQ(read, -1) << "one result missing: none is written";
  EXPECT_EQ(write, -1);
  EXPECT_EQ(g_starts, 0);
}

TEST_F(Workers, GameLikeWorkerThatCannotStartGivesZerosInEveryPhase) {
  // 0: the first write worker; 3: the second read worker (after a whole
  // write phase and one read worker).
  for (const int refuseFrom : {0, 3}) {
    const PlatformScope scope(Counted(refuseFrom));
    const Bandwidth b = RunGameLike(2, 1, -2, -1);
    EXPECT_EQ(g_starts, refuseFrom + 1);
    EXPECT_EQ(b.read, 0.0) << "refused from start " << refuseFrom;
    EXPECT_EQ(b.write, 0.0) << "refused from start " << refuseFrom;
    EXPECT_EQ(b.copy, 0.0) << "refused from start " << refuseFrom;
  }
}

// Three workers of 1 MiB: 87,360 elements each, 1,365 blocks. Each worker's
// order holds every block once, and each phase goes through all of them:
// the write leaves 1..8 in every block, the read sums them all on every
// pass, the copy leaves the source's ones everywhere.
TEST_F(Workers, GameLikeWorkersGoThroughEveryBlockOfTheirBuffers) {
  const GameLikePlan plan = PlanGameLike(1, 2, -3, -1);
  ASSERT_EQ(plan.threads, 3);
  ASSERT_EQ(plan.elements, 87360u);
  const std::unique_ptr<BandwidthWorker[]> records = PrepareBandwidthWorkers(SystemPlatform(), plan, 2, -3, false);
  std::vector<std::uint32_t> all(1365);
  for (std::uint32_t b = 0; b < all.size(); ++b) all[b] = b;
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].blockOrder, ShuffledBlockOrder(1365, BlockOrderSeed(i))) << "worker " << i;
    std::vector<std::uint32_t> sorted = records[i].blockOrder;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, all) << "worker " << i;
  }

  const auto everyElement = [&](auto expected) {
    for (std::uint32_t i = 0; i < 3; ++i) {
      const std::int32_t* target = records[i].target.data();
      for (std::size_t k = 0; k < plan.elements; ++k) {
        if (target[k] != expected(k)) return ::testing::AssertionFailure() << "worker " << i << ", element " << k;
      }
    }
    return ::testing::AssertionSuccess();
  };
  double write = 0, read = 0, copy = 0;
  ASSERT_TRUE(RunBandwidthPhase(SystemPlatform(), records.get(), 3, &WriteBlocksThread, &write, 1));
  EXPECT_TRUE(everyElement([](std::size_t k) { return static_cast<std::int32_t>(k % 8 + 1); }));
  ASSERT_TRUE(RunBandwidthPhase(SystemPlatform(), records.get(), 3, &ReadBlocksThread, &read, 1));
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(records[i].readSum, 2 * 1365 * 288) << "worker " << i;
  ASSERT_TRUE(RunBandwidthPhase(SystemPlatform(), records.get(), 3, &CopyBlocksThread, &copy, 2));
  EXPECT_TRUE(everyElement([](std::size_t) { return 1; }));
}

// A steady clock that moves 2^20 ns per read. Between a phase's two reads
// nothing else reads it (the workers' warm-ups end before they are ready), so
// every phase lasts 2^20 ns.
std::atomic<std::int64_t> g_steady{0};
std::int64_t SteadyBy2Pow20() { return g_steady += std::int64_t{1} << 20; }

// A phase's window ends when its workers have ended, before their handles
// are closed: at every clock read the latest worker's handle is still open.
// One worker a phase, so the latest is the running phase's.
std::atomic<HANDLE> g_latestWorker{nullptr};
std::atomic<int> g_readsAfterClose{0};
std::atomic<int> g_clockReads{0};
HANDLE WINAPI KeptCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE routine,
                               LPVOID argument, DWORD flags, LPDWORD id) {
  const HANDLE thread = CreateThread(security, stack, routine, argument, flags, id);
  g_latestWorker = thread;
  return thread;
}
std::int64_t ClockSeeingHandles() {
  DWORD flags = 0;
  const HANDLE latest = g_latestWorker;
  if (latest != nullptr && !GetHandleInformation(latest, &flags)) ++g_readsAfterClose;
  return std::int64_t{++g_clockReads} << 20;
}

TEST_F(Workers, GameLikePhaseEndsBeforeItsHandlesAreClosed) {
  g_latestWorker = nullptr;
  g_readsAfterClose = 0;
  g_clockReads = 0;
  Platform p = SystemPlatform();
  p.createThread = &KeptCreateThread;
  p.steadyNowNs = &ClockSeeingHandles;
  const PlatformScope scope(p);
  const Bandwidth b = RunGameLike(1, 1, -1, -1);
  EXPECT_GT(b.copy, 0.0);
  EXPECT_EQ(g_readsAfterClose, 0) << "a clock read after the phase's worker handle was closed";
}

TEST_F(Workers, GameLikeFiguresAreBytesPerSecondInGiB) {
  Platform p = SystemPlatform();
  p.steadyNowNs = &SteadyBy2Pow20;
  const PlatformScope scope(p);
  // Two unpinned workers with 2^19 bytes each of 1 MiB, two passes: 2^21
  // bytes per phase (twice that for the copy) in 2^20 ns.
  const Bandwidth b = RunGameLike(1, 2, -2, -1);
  const double oneGiBps = 1e9 / 1073741824.0;
  EXPECT_DOUBLE_EQ(b.write, 2 * oneGiBps);
  EXPECT_DOUBLE_EQ(b.read, 2 * oneGiBps);
  EXPECT_DOUBLE_EQ(b.copy, 4 * oneGiBps);
}

}  // namespace
}  // namespace memprobe
