#include <gtest/gtest.h>
#include <windows.h>

#include <malloc.h>

#include <system_error>
#include <thread>

#include "fake_processor_information.h"
#include "latency/pingpong.h"
#include "process_threads.h"
#include "scripted_counters.h"
#include "threads/pinning.h"
#include "timing/tsc.h"

namespace memprobe {
namespace {

using testing::CraftedRecords;
using testing::FakeMachine;
using testing::FakeMachineScope;
using testing::NoThreadLeft;
using testing::ProcessorCount;
using testing::ProcessThreadCount;

TEST(EnumerateCoreProcessors, AsksForCoresAndListsTheCraftedOnes) {
  const FakeMachineScope fake({CraftedRecords::Machine(2, 2, 2).bytes()});
  const auto cores = EnumerateCoreProcessors(CurrentPlatform());
  EXPECT_EQ(testing::g_fakeMachine.askedRelationship, static_cast<DWORD>(RelationProcessorCore));
  ASSERT_EQ(cores.size(), 4u);
  EXPECT_EQ(cores[1].index, 2u);
  EXPECT_EQ(cores[2].group, 1);
  EXPECT_EQ(cores[3].number, 2);
}

TEST(EnumerateCoreProcessors, AFailedQueryOrAMissingFunctionGivesNoCores) {
  FakeMachine sizeFails{CraftedRecords::Machine(1, 2, 1).bytes()};
  sizeFails.sizeQueryError = ERROR_INVALID_FUNCTION;
  FakeMachine queryFails{CraftedRecords::Machine(1, 2, 1).bytes()};
  queryFails.queryError = ERROR_INVALID_PARAMETER;
  FakeMachine noFunction{CraftedRecords::Machine(1, 2, 1).bytes()};
  noFunction.noFunction = true;
  for (const FakeMachine& m : {sizeFails, queryFails, noFunction}) {
    const FakeMachineScope fake(m);
    EXPECT_TRUE(EnumerateCoreProcessors(CurrentPlatform()).empty());
  }
}

TEST(EnumerateCoreProcessors, RealMachineHasOneEntryPerCoreInsideTheProcessMask) {
  const auto cores = EnumerateCoreProcessors(SystemPlatform());
  ASSERT_FALSE(cores.empty());
  EXPECT_LE(cores.size(), static_cast<std::size_t>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)));
  for (const CoreProcessor& c : cores) EXPECT_LT(c.index, 64u);
}

// A pinned thread's own mask, read where it lives.
GROUP_AFFINITY AffinityAfterPinning(const CoreProcessor& core) {
  GROUP_AFFINITY seen{};
  std::thread([&] {
    PinWorkerThread(SystemPlatform(), {core.group, core.number});
    GetThreadGroupAffinity(GetCurrentThread(), &seen);
  }).join();
  return seen;
}

TEST(PinWorkerThread, PinsWithinTheOwnGroupAndNeverToTheWrongGroupsBit) {
  if (ProcessorCount() < 2) GTEST_SKIP() << "needs 2 processors to see pinning move a thread";
  const auto cpu = static_cast<std::uint8_t>(testing::AllowedProcessor(1));
  const GROUP_AFFINITY own = AffinityAfterPinning({cpu, 0, cpu, 0});
  EXPECT_EQ(own.Mask, KAFFINITY{1} << cpu);
  EXPECT_EQ(own.Group, 0);
  // Group 1 does not exist here, so the group-aware call fails and the thread
  // keeps the process's mask rather than landing on that processor of group 0.
  const GROUP_AFFINITY other = AffinityAfterPinning({cpu, 1, cpu, 0});
  EXPECT_EQ(other.Group, 0);
  EXPECT_EQ(other.Mask, testing::ProcessMask());
}

TEST(CalibratePlainTscOverTenthSecond, AgreesWithTheCachedFrequency) {
  const double f = CalibratePlainTscOverTenthSecond(SystemPlatform());
  // A 0.1 s window: a preemption between the paired reads costs a few per cent.
  EXPECT_NEAR(f / GetTscFrequency(), 1.0, 0.03);
}

// Up to `most` of the real cores that this process may run on, so that every
// pair thread really gets a processor of its own.
std::vector<CoreProcessor> AllowedCores(std::size_t most) {
  std::vector<CoreProcessor> cores;
  for (const CoreProcessor& c : EnumerateCoreProcessors(SystemPlatform())) {
    if (c.group == 0 && ((testing::ProcessMask() >> c.number) & 1u) != 0 && cores.size() < most) cores.push_back(c);
  }
  return cores;
}

// Two cores, or the one the process may use twice: a pair either way.
std::vector<CoreProcessor> TwoCores() {
  std::vector<CoreProcessor> cores = AllowedCores(2);
  if (cores.size() == 1) cores.push_back(cores[0]);
  return cores;
}

// Crafted core records of `cores`, one single-processor core each.
FakeMachine MachineOf(const std::vector<CoreProcessor>& cores) {
  CraftedRecords records;
  for (const CoreProcessor& c : cores) records.Core({{std::uint64_t{1} << c.number, c.group}});
  return FakeMachine{records.bytes()};
}

// A pair that need not run on two processors (one core is used twice).
class AnyPair : public NoThreadLeft {
 protected:
  void SetUp() override {
    NoThreadLeft::SetUp();
    cores_ = TwoCores();
    ASSERT_EQ(cores_.size(), 2u);
  }
  std::vector<CoreProcessor> cores_;
};

// Real pairs of the first cores the process may use, each on its own processor.
class RealPair : public NoThreadLeft {
 protected:
  void SetUp() override {
    NoThreadLeft::SetUp();
    cores_ = AllowedCores(64);
    if (cores_.size() < 2) GTEST_SKIP() << "needs 2 cores for a pair, the process may use " << cores_.size();
  }
  std::vector<CoreProcessor> cores_;
};

TEST_F(RealPair, OneSampleIsAllSixStatistics) {
  const PingPongStats s = MeasurePingPongPair(SystemPlatform(), cores_[0], cores_[1], 10, 1, GetTscFrequency());
  EXPECT_GT(s.mean, 0.0);
  for (double v : {s.median, s.p95, s.p99, s.min, s.max}) EXPECT_EQ(v, s.mean);
}

HANDLE WINAPI NoThreadExpected(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD, LPDWORD) {
  ADD_FAILURE() << "a pair thread was started";
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

Platform WithoutThreads(Platform p = SystemPlatform()) {
  p.createThread = &NoThreadExpected;
  return p;
}

// Starts the first thread of every pair (the responder) and refuses the second.
std::atomic<int> g_threadStarts{0};
HANDLE WINAPI OnlyFirstOfTwo(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE routine,
                             LPVOID argument, DWORD flags, LPDWORD id) {
  if (g_threadStarts++ % 2 == 1) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return CreateThread(security, stack, routine, argument, flags, id);
}

Platform WithoutInitiator(Platform p = SystemPlatform()) {
  g_threadStarts = 0;
  p.createThread = &OnlyFirstOfTwo;
  return p;
}

TEST_F(AnyPair, NoSamplesOrNoFrequencyGiveZerosWithoutThreads) {
  struct Case {
    std::int32_t count;
    double f;
  };
  for (const Case c : {Case{0, 3e9}, Case{-4, 3e9}, Case{10, 0.0}}) {
    const PingPongStats s = MeasurePingPongPair(WithoutThreads(), cores_[0], cores_[1], 5, c.count, c.f);
    for (double v : {s.mean, s.median, s.p95, s.p99, s.min, s.max}) EXPECT_EQ(v, 0.0);
  }
}

TEST_F(RealPair, ANegativeWarmUpIsNone) {
  // Taken literally the two threads would count from different values and
  // wait for each other for ever.
  const PingPongStats s = MeasurePingPongPair(SystemPlatform(), cores_[0], cores_[1], -50, 20, GetTscFrequency());
  EXPECT_GT(s.min, 0.0);
  EXPECT_LE(s.min, s.max);
}

TEST_F(AnyPair, AnInitiatorThatCannotStartReleasesAndJoinsTheResponder) {
  try {
    MeasurePingPongPair(WithoutInitiator(), cores_[0], cores_[1], 5, 5, GetTscFrequency());
    FAIL() << "no error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::resource_unavailable_try_again);
  }
  EXPECT_EQ(g_threadStarts, 2);
}

struct Matrices {
  double* m[6] = {};
  std::int32_t cores = -1;
  std::int32_t Run(std::int32_t warm, std::int32_t samples) {
    return RunPingPongLatency(warm, samples, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &cores);
  }
  ~Matrices() { FreeMatricesLatency(m[0], m[1], m[2], m[3], m[4], m[5]); }
};

TEST_F(RealPair, MatrixOfAFewRealCoresHasOrderedStatistics) {
  const FakeMachineScope fake(MachineOf(AllowedCores(3)));
  Matrices r;
  ASSERT_EQ(r.Run(20, 200), 1);
  const auto c = static_cast<std::size_t>(r.cores);
  ASSERT_EQ(c, std::min<std::size_t>(cores_.size(), 3));
  for (std::size_t i = 0; i < c; ++i) {
    for (std::size_t j = 0; j < c; ++j) {
      const std::size_t at = i * c + j;
      const double mean = r.m[0][at], median = r.m[1][at], p95 = r.m[2][at], p99 = r.m[3][at], lo = r.m[4][at],
                   hi = r.m[5][at];
      if (i == j) {
        EXPECT_EQ(mean + median + p95 + p99 + lo + hi, 0.0) << i;
        continue;
      }
      EXPECT_GT(lo, 0.0) << i << "," << j;
      EXPECT_LE(lo, median);
      EXPECT_LE(median, p95);
      EXPECT_LE(p95, p99);
      EXPECT_LE(p99, hi);
      EXPECT_LE(lo, mean);
      EXPECT_LE(mean, hi);
    }
  }
}

TEST_F(AnyPair, NoSamplesGiveZeroMatricesAndSuccess) {
  Matrices r;
  ASSERT_EQ(r.Run(10, 0), 1);
  const auto c = static_cast<std::size_t>(r.cores);
  EXPECT_EQ(c, EnumerateCoreProcessors(SystemPlatform()).size());
  for (const double* m : r.m) {
    for (std::size_t k = 0; k < c * c; ++k) EXPECT_EQ(m[k], 0.0);
  }
}

// So many cores that c * c doubles exceed the address space; c * c in 32 bits
// would be 0 and look like a fine allocation.
FakeMachine Cores4M() {
  CraftedRecords records;
  const std::vector<GroupMask> masks(std::size_t{1} << 15, GroupMask{1, 0});
  for (int k = 0; k < 128; ++k) records.Core(masks);
  return FakeMachine{records.bytes()};
}

Platform WithFailingCounter(testing::CounterScript& script, std::atomic<double>& cache) {
  script.qpcFails = true;
  return testing::WithScriptedCounters(SystemPlatform(), script, cache, 0.0);
}

TEST(RunPingPongLatency, FakeMachines) {
  testing::CounterScript failing;
  std::atomic<double> cache;
  struct Case {
    const char* name;
    FakeMachine machine;
    Platform base;
    std::int32_t result, cores;
  };
  const Case cases[] = {
      {"no cores", FakeMachine{}, WithoutThreads(), 0, 0},
      {"no counter frequency", MachineOf({{0, 0, 0, 0}}), WithoutThreads(WithFailingCounter(failing, cache)), 0, 0},
      {"matrices too large", Cores4M(), WithoutThreads(), 0, 1 << 22},
      {"a single core", MachineOf({{0, 0, 0, 0}}), WithoutThreads(), 1, 1},
  };
  for (const Case& c : cases) {
    const FakeMachineScope fake(c.machine, c.base);
    Matrices r;
    EXPECT_EQ(r.Run(10, 10), c.result) << c.name;
    EXPECT_EQ(r.cores, c.cores) << c.name;
    for (const double* m : r.m) {
      if (c.result == 0) {
        EXPECT_EQ(m, nullptr) << c.name;
      } else {
        ASSERT_NE(m, nullptr) << c.name;
        EXPECT_EQ(m[0], 0.0) << c.name;
      }
    }
  }
}

TEST(RunPingPongLatency, ANullMatrixPointerAllocatesNothing) {
  const FakeMachineScope fake(MachineOf({{0, 0, 0, 0}}), WithoutThreads());
  for (int missing = 0; missing < 6; ++missing) {
    double* given[6];
    double** outs[6];
    for (int k = 0; k < 6; ++k) {
      given[k] = reinterpret_cast<double*>(0x1000);  // stale caller values
      outs[k] = k == missing ? nullptr : &given[k];
    }
    std::int32_t cores = 9;
    EXPECT_EQ(RunPingPongLatency(1, 1, outs[0], outs[1], outs[2], outs[3], outs[4], outs[5], &cores), 0);
    EXPECT_EQ(cores, 0);
    for (int k = 0; k < 6; ++k) {
      if (k != missing) {
        EXPECT_EQ(given[k], nullptr) << missing << "/" << k;
      }
    }
  }
}

TEST(RunPingPongLatency, CoreCountIsOptional) {
  const FakeMachineScope fake(MachineOf({{0, 0, 0, 0}}), WithoutThreads());
  double* m[6] = {};
  EXPECT_EQ(RunPingPongLatency(0, 5, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], nullptr), 1);
  FreeMatricesLatency(m[0], m[1], m[2], m[3], m[4], m[5]);
}

TEST_F(AnyPair, AFailedThreadStartLeavesNoMatrixAndNoThread) {
  const FakeMachineScope fake(MachineOf(cores_), WithoutInitiator());
  Matrices r;
  EXPECT_THROW(r.Run(5, 5), std::system_error);
  for (const double* m : r.m) EXPECT_EQ(m, nullptr);
}

// Whether `block` is a live allocation of the C runtime's heap.
bool LiveHeapBlock(const void* block) {
  return HeapValidate(reinterpret_cast<HANDLE>(_get_heap_handle()), 0, block) != FALSE;
}

TEST(FreeMatricesLatency, ReleasesEveryGivenMatrixAndSkipsNulls) {
  const FakeMachineScope fake(MachineOf({{0, 0, 0, 0}}), WithoutThreads());
  double* m[6] = {};
  ASSERT_EQ(RunPingPongLatency(0, 1, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], nullptr), 1);
  for (const double* matrix : m) ASSERT_TRUE(LiveHeapBlock(matrix));
  FreeMatricesLatency(m[0], nullptr, m[2], nullptr, m[4], nullptr);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(LiveHeapBlock(m[k]), k % 2 == 1) << "matrix " << k;
  FreeMatricesLatency(nullptr, m[1], nullptr, m[3], nullptr, m[5]);
  for (const double* matrix : m) EXPECT_FALSE(LiveHeapBlock(matrix));
}

}  // namespace
}  // namespace memprobe
