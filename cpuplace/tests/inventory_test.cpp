// The thread inventory on scripted snapshots (times in 100-ns units chosen by
// the test, so every delta and percentage has one right value), on this
// process's own threads where handles matter, and on a real child process.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <functional>
#include <thread>
#include <vector>

#include "child_process.h"
#include "fake_platform.h"
#include "fake_snapshot_platform.h"
#include "frame/free_records.h"
#include "win_declarations.h"
#include "handle_count.h"
#include "inventory/thread_inventory.h"

namespace cpuplace {
namespace {

using testing::ChildProcess;
using testing::CountOpenHandles;
using testing::EntryPointsScope;
using testing::FakePlatform;
using testing::FakeProcess;
using testing::FakeSnapshotPlatform;
using testing::FakeThread;

struct FreeRecord {
  void operator()(ThreadInfoArray* p) const { FreeCountedArray(p); }
};
using Inventory = std::unique_ptr<ThreadInfoArray, FreeRecord>;

// A lookup that finds nothing, so a test's choice of thread-query entry
// points stays as it made it.
const ModuleLookup kNoModules{[](const wchar_t*) -> HMODULE { return nullptr; },
                              [](HMODULE, const char*) -> FARPROC { return nullptr; }};

// Thread IDs that name no thread (so nothing can be opened): only the
// snapshot's fields are filled.
constexpr std::uint32_t kGhost = 0x7FFF0000;
constexpr std::uint32_t kTarget = 0x7FFE0000;
constexpr std::uint32_t kOther = 0x7FFD0000;

class InventoryTest : public ::testing::Test {
 protected:
  Inventory Query(std::uint32_t processId) { return Inventory(QueryProcessThreads(state_, kNoModules, processId)); }
  ThreadInventoryState state_;
  EntryPointsScope restore_;
};

// Idle 1000, the target's two threads 600 + 300, another process 100.
std::vector<FakeProcess> Machine() {
  return {{0, u"", 0, 0, 1000, {{0, 0, 1000, 0}}},
          {kTarget, u"game.exe", 1, 0, 0, {{kGhost + 4, 400, 200, 50}, {kGhost + 8, 100, 200, 40}}},
          {kOther, u"other.exe", 1, 60, 40, {{kGhost + 12, 60, 40, 10}}}};
}

TEST_F(InventoryTest, FirstCallGivesWholeTimesThenDeltasOfTheInterval) {
  FakeSnapshotPlatform fake(Machine());
  Inventory first = Query(kTarget);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Status, 0u);
  EXPECT_EQ(first->SystemBusyTimeDelta, 0u);
  ASSERT_EQ(first->Count, 2u);
  const ThreadInfo& a = first->Threads[0];
  EXPECT_EQ(a.ThreadId, kGhost + 4);
  EXPECT_EQ(a.UserTime, 400u);
  EXPECT_EQ(a.KernelTime, 200u);
  EXPECT_EQ(a.CpuTimeDelta, 600u);
  EXPECT_EQ(a.CpuUsagePercent, 0.0);
  EXPECT_EQ(a.Flags, CPUPLACE_THREAD_BUSIEST);  // largest whole time; not the earliest
  EXPECT_EQ(first->Threads[1].CpuTimeDelta, 300u);
  EXPECT_EQ(first->Threads[1].Flags, CPUPLACE_THREAD_MAIN);  // create time 40 < 50
  EXPECT_STREQ(a.Description, L"");

  // 500 of CPU time pass: idle 300, the target's threads 100 and 50, the
  // other process 50. Busy = 500 - 300 = 200.
  fake.process(0).kernelTime += 300;
  fake.thread(kTarget, kGhost + 4).userTime += 100;
  fake.thread(kTarget, kGhost + 8).kernelTime += 50;
  fake.process(kTarget).userTime = 0;  // a process's own fields count, not its threads'
  fake.process(kTarget).kernelTime = 150;
  fake.process(kOther).userTime += 50;
  Inventory second = Query(kTarget);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->SystemBusyTimeDelta, 200u);
  EXPECT_EQ(second->Threads[0].CpuTimeDelta, 100u);
  EXPECT_DOUBLE_EQ(second->Threads[0].CpuUsagePercent, 50.0);
  EXPECT_EQ(second->Threads[1].CpuTimeDelta, 50u);
  EXPECT_DOUBLE_EQ(second->Threads[1].CpuUsagePercent, 25.0);
  EXPECT_EQ(second->Threads[0].Flags, CPUPLACE_THREAD_BUSIEST);

  // Nothing ran: no busiest flag, no usage.
  Inventory idle = Query(kTarget);
  EXPECT_EQ(idle->SystemBusyTimeDelta, 0u);
  EXPECT_EQ(idle->Threads[0].Flags, 0u);
  EXPECT_EQ(idle->Threads[1].Flags, CPUPLACE_THREAD_MAIN);
  EXPECT_EQ(idle->Threads[0].CpuUsagePercent, 0.0);
}

TEST_F(InventoryTest, MainThreadIsTheEarliestNonZeroCreateTime) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> created;
    int main;  // index, -1 for none
  };
  for (const Case& c :
       {Case{"earliest", {9, 5, 7}, 1}, Case{"zero is no time", {0, 8, 0}, 1},
        Case{"tie keeps the first", {6, 3, 3}, 1}, Case{"all zero", {0, 0}, -1}, Case{"one thread", {12}, 0}}) {
    SCOPED_TRACE(c.what);
    ThreadInventoryState state;
    FakeProcess p{kTarget, u"x", 1, 0, 0, {}};
    for (std::size_t i = 0; i < c.created.size(); ++i) {
      p.threads.push_back({kGhost + 4 * static_cast<std::uint32_t>(i + 1), 1, 0, c.created[i]});
    }
    FakeSnapshotPlatform fake({p});
    Inventory r(QueryProcessThreads(state, kNoModules, kTarget));
    ASSERT_EQ(r->Count, c.created.size());
    for (std::uint32_t i = 0; i < r->Count; ++i) {
      EXPECT_EQ((r->Threads[i].Flags & CPUPLACE_THREAD_MAIN) != 0, static_cast<int>(i) == c.main) << "thread " << i;
    }
  }
}

TEST_F(InventoryTest, EqualLargestDeltasAreAllBusiestAndATimeThatWentDownIsZero) {
  FakeSnapshotPlatform fake(
      {{kTarget, u"x", 1, 0, 0, {{kGhost + 4, 100, 0, 1}, {kGhost + 8, 50, 50, 2}, {kGhost + 12, 10, 0, 3}}}});
  Inventory first = Query(kTarget);
  EXPECT_EQ(first->Threads[0].Flags & CPUPLACE_THREAD_BUSIEST, CPUPLACE_THREAD_BUSIEST);
  EXPECT_EQ(first->Threads[1].Flags & CPUPLACE_THREAD_BUSIEST, CPUPLACE_THREAD_BUSIEST);
  EXPECT_EQ(first->Threads[2].Flags & CPUPLACE_THREAD_BUSIEST, 0u);

  fake.thread(kTarget, kGhost + 4).userTime = 40;  // went down (an ID reused by a new thread)
  fake.thread(kTarget, kGhost + 12).userTime = 30;
  Inventory second = Query(kTarget);
  EXPECT_EQ(second->Threads[0].CpuTimeDelta, 0u);
  EXPECT_EQ(second->Threads[2].CpuTimeDelta, 20u);
  EXPECT_EQ(second->Threads[2].Flags & CPUPLACE_THREAD_BUSIEST, CPUPLACE_THREAD_BUSIEST);
  Inventory third = Query(kTarget);  // measured from the lower time now
  EXPECT_EQ(third->Threads[0].CpuTimeDelta, 0u);
  fake.thread(kTarget, kGhost + 4).userTime = 45;
  EXPECT_EQ(Query(kTarget)->Threads[0].CpuTimeDelta, 5u);
}

TEST_F(InventoryTest, AnotherProcessResetsThreadStateButBusyTimeSpansBothCalls) {
  FakeSnapshotPlatform fake(Machine());
  Query(kTarget);
  fake.process(kOther).userTime += 70;  // total 1000+900+100 -> +70, no idle
  fake.thread(kOther, kGhost + 12).userTime += 70;
  fake.thread(kTarget, kGhost + 4).userTime += 5;
  Inventory other = Query(kOther);
  EXPECT_EQ(other->SystemBusyTimeDelta, 70u);       // from the call for kTarget
  EXPECT_EQ(other->Threads[0].CpuTimeDelta, 170u);  // its whole time: state reset
  EXPECT_DOUBLE_EQ(other->Threads[0].CpuUsagePercent, 170.0 * 100.0 / 70.0);
  // Back: the reset also dropped the saved totals, so busy time restarts.
  Inventory back = Query(kTarget);
  EXPECT_EQ(back->SystemBusyTimeDelta, 0u);
  EXPECT_EQ(back->Threads[0].CpuTimeDelta, 605u);
}

TEST_F(InventoryTest, StatusCodesWithoutRecords) {
  {
    entryPoints.ntQuerySystemInformation = nullptr;
    Inventory r = Query(kTarget);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Status, 127u);
    EXPECT_EQ(r->Count, 0u);
    EXPECT_EQ(r->Threads, nullptr);
  }
  struct Case {
    const char* what;
    NtStatus fail;
    std::uint32_t processId;
    std::uint32_t status;
  };
  for (const Case& c : {Case{"snapshot fails", static_cast<NtStatus>(0xC0000022), kTarget, 0xC0000022u},
                        Case{"not in the snapshot", 0, 0x12345678, 1168u}}) {
    SCOPED_TRACE(c.what);
    FakeSnapshotPlatform fake(Machine());
    fake.FailWith(c.fail);
    Inventory r = Query(c.processId);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Status, c.status);
    EXPECT_EQ(r->Count, 0u);
    EXPECT_EQ(r->Threads, nullptr);
  }
  FakeSnapshotPlatform empty(std::vector<FakeProcess>{});
  EXPECT_EQ(Query(kTarget)->Status, 1168u);
  FakeSnapshotPlatform noThreads({{kTarget, u"x", 1, 5, 5, {}}});
  Inventory r = Query(kTarget);
  EXPECT_EQ(r->Status, 0u);
  EXPECT_EQ(r->Count, 0u);
  EXPECT_EQ(r->Threads, nullptr);
}

TEST_F(InventoryTest, TheSnapshotBufferGrowsByDoubling) {
  std::vector<FakeProcess> many = {{kTarget, u"x", 1, 0, 0, {}}};
  for (std::uint32_t k = 0; k < 3000; ++k) many[0].threads.push_back({kGhost + 4 * (k + 1), 1, 0, 1});
  FakeSnapshotPlatform fake(many);
  fake.UnderReport(16);  // the system keeps naming a length too small
  Inventory r = Query(kTarget);
  EXPECT_EQ(r->Count, 3000u);
  const std::vector<ULONG>& lengths = fake.lengths();
  ASSERT_GE(lengths.size(), 3u);
  EXPECT_EQ(lengths[0], 0u);
  for (std::size_t k = 2; k < lengths.size(); ++k) EXPECT_EQ(lengths[k], 2 * lengths[k - 1]);
}

// This process's own threads, listed in a fake snapshot so that the handles
// and descriptions are real.
class OwnThreads : public InventoryTest {
 protected:
  void SetUp() override {
    ids_ = std::vector<std::atomic<std::uint32_t>>(3);
    for (std::size_t k = 0; k < ids_.size(); ++k) {
      workers_.emplace_back([this, k] {
        SetThreadDescription(GetCurrentThread(), (L"worker-" + std::to_wstring(k)).c_str());
        ids_[k] = GetCurrentThreadId();
        while (!stop_) Sleep(1);
      });
    }
    for (std::size_t k = 0; k < ids_.size(); ++k) {
      while (ids_[k].load() == 0) Sleep(1);
    }
  }
  void Rename(std::size_t k, const wchar_t* description) {
    win::ScopedHandle h(OpenThread(THREAD_SET_LIMITED_INFORMATION, FALSE, ids_[k]));
    SetThreadDescription(h.get(), description);
  }
  void TearDown() override {
    stop_ = true;
    for (auto& t : workers_) t.join();
  }
  FakeProcess Self() const {
    FakeProcess p{GetCurrentProcessId(), u"test.exe", 1, 0, 0, {}};
    for (const auto& id : ids_) p.threads.push_back({id.load(), 10, 10, 5});
    return p;
  }
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
  std::vector<std::atomic<std::uint32_t>> ids_;
};

TEST_F(OwnThreads, DescriptionsAreReadOncePerVisitOfAProcess) {
  static std::atomic<int> reads{0};
  static decltype(entryPoints.getThreadDescription) real = nullptr;
  real = entryPoints.getThreadDescription;
  if (real == nullptr) GTEST_SKIP() << "the platform lacks GetThreadDescription";
  entryPoints.getThreadDescription = [](HANDLE thread, PWSTR* text) -> HRESULT {
    ++reads;
    return real(thread, text);
  };
  reads = 0;
  FakeSnapshotPlatform fake({Self(), {kOther, u"o", 1, 0, 0, {{kGhost + 4, 0, 0, 0}}}});
  Inventory first = Query(GetCurrentProcessId());
  ASSERT_EQ(first->Count, 3u);
  EXPECT_STREQ(first->Threads[1].Description, L"worker-1");
  EXPECT_EQ(first->Threads[1].Flags & CPUPLACE_THREAD_HAS_DESCRIPTION, CPUPLACE_THREAD_HAS_DESCRIPTION);
  EXPECT_EQ(reads, 3);
  const wchar_t* kept = first->Threads[1].Description;
  first.reset();
  EXPECT_STREQ(kept, L"worker-1");  // pooled: outlives the record

  Rename(1, L"renamed");
  Inventory second = Query(GetCurrentProcessId());
  EXPECT_STREQ(second->Threads[1].Description, L"worker-1");  // cached with its handle
  EXPECT_EQ(reads, 3);

  Query(kOther);  // another process: the cache goes
  Inventory third = Query(GetCurrentProcessId());
  EXPECT_STREQ(third->Threads[1].Description, L"renamed");
  EXPECT_EQ(reads, 6);
}

TEST_F(OwnThreads, PerThreadQueriesFillFieldsAndTheLastFailureIsTheStatus) {
  FakePlatform machine("per_group=8 ids=descending selected=0x107,0x105");  // indexes 0 and 2
  entryPoints.getThreadIdealProcessorEx = [](HANDLE, PPROCESSOR_NUMBER ideal) -> BOOL {
    *ideal = PROCESSOR_NUMBER{0, 3, 0};
    return TRUE;
  };
  FakeSnapshotPlatform fake({Self()});
  Inventory ok = Query(GetCurrentProcessId());
  ASSERT_EQ(ok->Count, 3u);
  EXPECT_EQ(ok->Status, 0u);
  for (std::uint32_t i = 0; i < ok->Count; ++i) {
    EXPECT_EQ(ok->Threads[i].SelectedCpuSetMask, 0b101u);
    EXPECT_EQ(ok->Threads[i].IdealProcessorNumber, 3u);
    EXPECT_NE(ok->Threads[i].GroupAffinityMask, 0u);
  }

  entryPoints.getThreadGroupAffinity = [](HANDLE, PGROUP_AFFINITY) -> BOOL {
    SetLastError(1234);
    return FALSE;
  };
  entryPoints.getThreadIdealProcessorEx = [](HANDLE, PPROCESSOR_NUMBER) -> BOOL {
    SetLastError(4321);
    return FALSE;
  };
  Inventory failed = Query(GetCurrentProcessId());
  EXPECT_EQ(failed->Status, 4321u);  // the ideal processor is read last
  EXPECT_EQ(failed->Threads[0].GroupAffinityMask, 0u);
  EXPECT_EQ(failed->Threads[0].IdealProcessorNumber, 0u);
  EXPECT_EQ(failed->Threads[0].SelectedCpuSetMask, 0b101u);  // that read still worked
}

TEST_F(OwnThreads, ThreadsThatCannotBeOpenedAreListedWithoutStatus) {
  FakeProcess p = Self();
  p.threads.push_back({kGhost + 4, 7, 8, 1});
  FakeSnapshotPlatform fake({p});
  entryPoints.getThreadIdealProcessorEx = nullptr;  // Wine's always fails: keep it out
  Inventory r = Query(GetCurrentProcessId());
  ASSERT_EQ(r->Count, 4u);
  EXPECT_EQ(r->Status, 0u);
  const ThreadInfo& ghost = r->Threads[3];
  EXPECT_EQ(ghost.ThreadId, kGhost + 4);
  EXPECT_EQ(ghost.CpuTimeDelta, 15u);
  EXPECT_EQ(ghost.Flags, CPUPLACE_THREAD_MAIN);
  EXPECT_EQ(ghost.GroupAffinityMask, 0u);
  EXPECT_STREQ(ghost.Description, L"");
}

TEST_F(OwnThreads, CachedHandlesAndTimesGoWhenThreadsGoAndWhenTheProcessChanges) {
  FakeSnapshotPlatform fake({Self(), {kOther, u"o", 1, 0, 0, {{kGhost + 4, 0, 0, 0}}}});
  const int before = CountOpenHandles();
  Query(GetCurrentProcessId());
  EXPECT_EQ(CountOpenHandles(), before + 3);  // one cached handle per thread
  Query(GetCurrentProcessId());
  EXPECT_EQ(CountOpenHandles(), before + 3);  // reused, not reopened
  const std::uint32_t gone = fake.process(GetCurrentProcessId()).threads.back().threadId;
  fake.process(GetCurrentProcessId()).threads.pop_back();
  Query(GetCurrentProcessId());
  EXPECT_EQ(CountOpenHandles(), before + 2);  // the thread no longer listed
  EXPECT_EQ(state_.previousThreadTimes.size(), 2u);
  EXPECT_FALSE(state_.previousThreadTimes.contains(gone)) << "the previous time of a thread no longer listed is kept";
  Query(kOther);  // its one thread cannot be opened
  EXPECT_EQ(CountOpenHandles(), before);
  state_.handleCache.clear();
}

TEST(InventoryConcurrency, ManyCallersAtOnceLeakNoHandle) {
  ChildProcess child(4);
  ASSERT_TRUE(child.started());
  ThreadInventoryState state;
  const std::uint32_t self = GetCurrentProcessId();
  auto query = [&](std::uint32_t pid) {
    Inventory r(QueryProcessThreads(state, SystemModuleLookup(), pid));
    return r != nullptr && r->Status != 1168u && r->Count > 0;
  };
  // The cache rightly holds one handle per thread of this process, and the
  // process may have gained or lost threads of its own meanwhile (the callers,
  // Wine's workers), so the handles counted are those outside the cache.
  auto handlesOutsideCache = [&] {
    int cached = 0;
    for (const auto& [id, entry] : state.handleCache) cached += entry.handle ? 1 : 0;
    return CountOpenHandles() - cached;
  };
  std::atomic<int> failures{0};
  struct Caller {
    std::function<void()> body;
  };
  auto callAtOnce = [&] {
    std::vector<Caller> bodies(8);
    std::vector<win::ScopedHandle> callers;
    for (int k = 0; k < 8; ++k) {
      bodies[k].body = [&, k] {
        for (int round = 0; round < 15; ++round) {
          const std::uint32_t pid = k % 2 == 0 || round % 3 == 0 ? self : child.processId();
          if (!query(pid)) ++failures;
        }
      };
      callers.emplace_back(CreateThread(
          nullptr, 0,
          [](void* c) -> DWORD {
            static_cast<Caller*>(c)->body();
            return 0;
          },
          &bodies[k], 0, nullptr));
    }
    for (auto& t : callers) WaitForSingleObject(t.get(), INFINITE);
  };
  // The callers are plain system threads: the compiler's threads runtime now
  // and then keeps a lock object of its own after its threads end (a mutant
  // handle, seen under Wine in about one run in forty), which is not ours to
  // count. The count starts after a first round, so whatever the system sets
  // up on first use is left out; a leak per call still shows as the 120 calls
  // of the second.
  callAtOnce();
  ASSERT_TRUE(query(self));
  const int before = handlesOutsideCache();
  callAtOnce();
  EXPECT_EQ(failures, 0);
  ASSERT_TRUE(query(self));  // the cache again holds this process's threads only
  EXPECT_EQ(handlesOutsideCache(), before);
  EXPECT_EQ(state.lastProcessId, self);
}

TEST(InventoryPlatform, AChildProcessAsThePlatformReportsIt) {
  ChildProcess child(2);
  ASSERT_TRUE(child.started());
  ThreadInventoryState state;
  Inventory r(QueryProcessThreads(state, SystemModuleLookup(), child.processId()));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->Count, 3u);
  const ThreadInfo* main = nullptr;
  int described = 0;
  for (std::uint32_t i = 0; i < r->Count; ++i) {
    const ThreadInfo& t = r->Threads[i];
    if (t.ThreadId == child.threadId()) main = &t;
    EXPECT_NE(t.GroupAffinityMask, 0u);
    if ((t.Flags & CPUPLACE_THREAD_HAS_DESCRIPTION) != 0) ++described;
  }
  ASSERT_NE(main, nullptr) << "the child's first thread is listed";
  EXPECT_EQ(main->Flags & CPUPLACE_THREAD_MAIN, CPUPLACE_THREAD_MAIN);
  EXPECT_STREQ(main->Description, L"main");
  EXPECT_EQ(described, 3);
  // The status is the platform's answer to the ideal-processor query (Wine
  // fails it with 1); everything else reads.
  win::ScopedHandle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, child.threadId()));
  PROCESSOR_NUMBER ideal{};
  const DWORD idealError = GetThreadIdealProcessorEx(thread.get(), &ideal) ? 0 : GetLastError();
  EXPECT_EQ(r->Status, idealError);
  child.Finish();
}

}  // namespace
}  // namespace cpuplace
