// What each measurement does around its timed loops, seen through the
// platform table: the cache-line flushes that make a "cold" figure cold, the
// page touch and warm-up walks that come before the timing, and the form of
// every counter read (the fenced reads of the distribution, the bare ones of
// the raw samples). The work itself still runs for real: the recording
// entries call the system's kernels.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bandwidth/bank_thrash.h"
#include "bandwidth/game_like_bandwidth.h"
#include "bandwidth/memory_bandwidth.h"
#include "latency/latency_distribution.h"
#include "latency/latency_histogram.h"
#include "platform/platform.h"
#include "process_threads.h"
#include "workloads/workload_probes.h"

namespace memprobe {
namespace {

// The events of one call in order; a run of equal events is one entry with
// its count ("tsc open x6").
std::mutex g_lock;
std::vector<std::string> g_log;
std::vector<int> g_repeats;

void Log(const std::string& event) {
  const std::lock_guard<std::mutex> hold(g_lock);
  if (!g_log.empty() && g_log.back() == event) {
    ++g_repeats.back();
    return;
  }
  g_log.push_back(event);
  g_repeats.push_back(1);
}

std::vector<std::string> Logged() {
  const std::lock_guard<std::mutex> hold(g_lock);
  std::vector<std::string> entries;
  for (std::size_t i = 0; i < g_log.size(); ++i) {
    entries.push_back(g_repeats[i] == 1 ? g_log[i] : g_log[i] + " x" + std::to_string(g_repeats[i]));
  }
  return entries;
}

// Both flushes evict with clflush, which every x86-64 processor has.
void FlushOptimisedLogged(const void* data, std::size_t bytes) {
  Log("flushopt " + std::to_string(bytes));
  SystemPlatform().flushLines(data, bytes);
}
void FlushLogged(const void* data, std::size_t bytes) {
  Log("flush " + std::to_string(bytes));
  SystemPlatform().flushLines(data, bytes);
}
void TouchLogged(const ChainNode* nodes, std::uint64_t count) {
  Log("touch " + std::to_string(count));
  SystemPlatform().touchPages(nodes, count);
}
const ChainNode* WalkLogged(const ChainNode* p, std::uint64_t hops) {
  Log("walk " + std::to_string(hops));
  return SystemPlatform().followChain(p, hops);
}

std::atomic<std::uint64_t> g_tsc{0};
std::uint64_t TscBy1000() { return g_tsc += 1000; }
void NoteRead(TscRead form) {
  const char* names[] = {"tsc open", "tsc close", "tsc bare", "tsc plain"};
  Log(names[static_cast<int>(form)]);
}

std::atomic<std::int64_t> g_clock{0};
// 50 ms a read: a warm-up of the pinning scope takes exactly two reads.
std::int64_t ClockLogged() {
  Log("clock");
  return g_clock += 50'000'000;
}

HANDLE WINAPI StartLogged(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE routine, LPVOID argument,
                          DWORD flags, LPDWORD id) {
  Log("thread");
  return CreateThread(security, stack, routine, argument, flags, id);
}

bool g_clflushopt = true;
CpuFeatures Features() { return {SystemPlatform().cpuFeatures().avx2, g_clflushopt}; }

class UntimedWork : public testing::NoThreadLeft {
 protected:
  // The system with the untimed work and the counter reads logged, a counter
  // of 1 GHz (cached: nothing calibrates) and a processor with or without
  // clflushopt. The clock is logged only when asked for.
  void Use(bool clflushopt, bool logClock = false, bool logStarts = false) {
    scope_.reset();  // scopes nest: the last one must end first
    {
      const std::lock_guard<std::mutex> hold(g_lock);
      g_log.clear();
      g_repeats.clear();
    }
    g_clflushopt = clflushopt;
    cache_ = 1e9;
    platform_ = SystemPlatform();
    platform_.readTsc = &TscBy1000;
    platform_.noteTscRead = &NoteRead;
    platform_.tscFrequencyCache = &cache_;
    platform_.cpuFeatures = &Features;
    platform_.flushLinesOptimised = &FlushOptimisedLogged;
    platform_.flushLines = &FlushLogged;
    platform_.touchPages = &TouchLogged;
    platform_.followChain = &WalkLogged;
    if (logClock) platform_.steadyNowNs = &ClockLogged;
    if (logStarts) platform_.createThread = &StartLogged;
    scope_ = std::make_unique<PlatformScope>(platform_);
  }
  void TearDown() override {
    scope_.reset();
    testing::NoThreadLeft::TearDown();
  }
  static bool HasAvx2() { return SystemPlatform().cpuFeatures().avx2; }

  std::atomic<double> cache_{0.0};
  Platform platform_{};
  std::unique_ptr<PlatformScope> scope_;
};

using Events = std::vector<std::string>;

// The read phase evicts the buffer before each of its passes, inside its own
// timed interval (the clock's last three reads: the read phase's end and
// the copy phase), and only when asked.
TEST_F(UntimedWork, StreamingReadPassesFlushTheirBufferFirst) {
  if (!HasAvx2()) GTEST_SKIP() << "no AVX2 here: the export reports zeros without running a phase";
  struct Case {
    bool flush, clflushopt;
    const char* flushes;
  };
  for (const Case c :
       {Case{true, true, "flushopt 1048576 x3"}, Case{true, false, "flush 1048576 x3"}, Case{false, true, nullptr}}) {
    Use(c.clflushopt, true);
    double read = 0, write = 0, copy = 0;
    MeasureMemoryBandwidthEx(1, 3, -1, c.flush, false, &read, &write, &copy);
    // The scope's warm-up (two reads) and the write phase, then the read phase.
    const Events expected = c.flushes == nullptr ? Events{"clock x8"} : Events{"clock x5", c.flushes, "clock x3"};
    EXPECT_EQ(Logged(), expected) << "flush " << c.flush << ", clflushopt " << c.clflushopt;
  }
}

// One untimed lap that ends back at the start, then the whole buffer evicted,
// then the one timed walk between two fenced reads.
TEST_F(UntimedWork, BankThrashWalksALapAndFlushesBeforeItsTimedWalk) {
  for (const bool clflushopt : {true, false}) {
    Use(clflushopt);
    double gibps = 0, ns = 0;
    MeasureBankThrash(1, 2, -1, 7u, &gibps, &ns);
    EXPECT_EQ(Logged(), (Events{"walk 16384", clflushopt ? "flushopt 1048576" : "flush 1048576", "tsc open x2"}));
    EXPECT_EQ(ns, 1000.0 / 32768) << "one interval of 1000 ticks over two laps";
  }
}

// The baseline stays warm; each stage flushes its own buffer (8 KiB window,
// a 1 MiB scattered buffer) right before its samples: 256 baseline samples,
// then 8 samples a stage.
TEST_F(UntimedWork, LocalAndScatteredStagesStartFromFlushedBuffers) {
  Use(true);
  double penalties[4] = {};
  std::int32_t slow[2] = {};
  MeasureLocalScatteredPattern(1, 16, 8, -1, 0, 5, 1e9, &penalties[0], &penalties[1], &penalties[2], &penalties[3],
                               &slow[0], &slow[1]);
  EXPECT_EQ(Logged(), (Events{"tsc open x512", "flushopt 8192", "tsc open x16", "flushopt 1048576", "tsc open x16"}));
}

// The read phase's worker evicts its target before it counts itself ready;
// the write and copy phases flush nothing. One worker of 1 MiB per phase.
TEST_F(UntimedWork, GameLikeFlushesOnlyInTheReadPhase) {
  for (const bool flush : {true, false}) {
    Use(true, false, true);
    double read = 0, write = 0, copy = 0;
    GameLikeBandwidth(1, 1, -1, -1, flush, &read, &write, &copy);
    EXPECT_EQ(Logged(), flush ? (Events{"thread x2", "flushopt 1048576", "thread"}) : Events{"thread x3"});
  }
}

// Pages touched, then evicted unless warm; 256 baseline samples, an untimed
// walk of 128 (warm) or 32 (cold) times the hops, then 1000 parallel
// samples, each between two fenced reads.
TEST_F(UntimedWork, MlpEvictsItsBufferOnlyWhenColdAndWalksBeforeTheParallelSamples) {
  for (const bool warm : {false, true}) {
    Use(true);
    double mean = 0;
    MeasureMlpEfficiency(1, 4, 8, 1000, -1, 5, warm, &mean, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Logged(),
              warm ? (Events{"touch 16384", "tsc open x512", "walk 1024", "tsc open x2000"})
                   : (Events{"touch 16384", "flushopt 1048576", "tsc open x512", "walk 256", "tsc open x2000"}));
  }
}

// The distribution warms up with 20,000 hops and times each sample between
// two fenced reads (lfence; rdtscp); the raw samples touch the pages, warm
// up with 10,000 hops and time between bare rdtscp reads. Both drop one bare
// read first.
TEST_F(UntimedWork, SampledLatencyWarmsUpAndReadsTheCounterInItsOwnForm) {
  Use(true);
  std::vector<std::int32_t> histogram(10, 0);
  MeasureLatencyDistribution(1, 4, 3, -1, 1u, 0, 100, 10, histogram.data(), nullptr, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(Logged(), (Events{"walk 20000", "tsc bare", "tsc open x6"}));

  Use(true);
  std::vector<double> samples(3, 0.0);
  MeasureLatencyHistogram(1, 4, 3, -1, 1u, 1e9, samples.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr);
  EXPECT_EQ(Logged(), (Events{"touch 16384", "walk 10000", "tsc bare x7"}));
}

}  // namespace
}  // namespace memprobe
