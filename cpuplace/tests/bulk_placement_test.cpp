// Priority, power throttling, the power plan, conflict reports and the bulk
// reset and bind: real child processes where the platform answers, fakes in
// the entry-point table where it cannot (CPU sets, a setter that fails).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "fake_platform.h"
#include "process_mask.h"
#include "frame/free_records.h"
#include "frame/status.h"
#include "inventory/conflicts.h"
#include "placement/bulk.h"
#include "placement/priority.h"
#include "placement/thread_walk.h"
#include "scoped_handle.h"

namespace cpuplace {
namespace {

using testing::ChildProcess;
using testing::CurrentMasks;
using testing::EntryPointsScope;
using testing::FakePlatform;
using testing::NthProcessorBit;
using testing::ProcessorIndex;

constexpr std::uint32_t kMissing = 0x7FFFFFF0;  // names no process or thread

DWORD MissingProcessError() {
  const win::ScopedHandle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, kMissing));
  return p ? 0 : GetLastError();
}

std::uint64_t ProcessMaskOf(std::uint32_t processId) {
  win::ScopedHandle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  DWORD_PTR process = 0, system = 0;
  ::GetProcessAffinityMask(p.get(), &process, &system);
  return process;
}

std::vector<DWORD> ThreadsOf(std::uint32_t processId) {
  std::vector<DWORD> ids;
  ForEachThreadOfProcess(processId, [&](DWORD id) { ids.push_back(id); });
  return ids;
}

template <typename T>
struct Freed {
  void operator()(T* p) const { FreeFlatRecord(p); }
};

TEST(Priority, LevelsMapToTheirClassAndThreadPriority) {
  struct Case {
    std::uint32_t level;
    DWORD priorityClass;
    int threadPriority;
  };
  for (const Case& c : {Case{0, 0x40, -15}, Case{1, 0x4000, -1}, Case{2, 0x20, 0}, Case{3, 0x8000, 1}, Case{4, 0x80, 2},
                        Case{5, 0x100, 15}}) {
    SCOPED_TRACE(c.level);
    const auto p = PriorityForLevel(c.level);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->priorityClass, c.priorityClass);
    EXPECT_EQ(p->threadPriority, c.threadPriority);
  }
  EXPECT_FALSE(PriorityForLevel(6).has_value());
  EXPECT_EQ(SetProcessAndThreadsPriority(kMissing, 6), kInvalidParameter);  // before any open
  EXPECT_EQ(SetProcessAndThreadsPriority(GetCurrentProcessId(), 0xFFFFFFFF), kInvalidParameter);
  EXPECT_EQ(SetProcessAndThreadsPriority(kMissing, 2), MissingProcessError());
}

TEST(Priority, ThisProcessAndItsThreadsReadBack) {
  // Wine keeps priorities set from inside the process (another process's
  // read back unchanged there), so this process is the one to check.
  std::atomic<bool> stop{false};
  std::atomic<DWORD> workerId{0};
  std::thread worker([&] {
    workerId = GetCurrentThreadId();
    while (!stop) Sleep(1);
  });
  while (workerId == 0) Sleep(1);
  EXPECT_EQ(SetProcessAndThreadsPriority(GetCurrentProcessId(), 1), kOk);
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(BELOW_NORMAL_PRIORITY_CLASS));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
  {
    win::ScopedHandle w(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, workerId));
    EXPECT_EQ(GetThreadPriority(w.get()), THREAD_PRIORITY_BELOW_NORMAL);
  }
  EXPECT_EQ(SetProcessAndThreadsPriority(GetCurrentProcessId(), 2), kOk);
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
  stop = true;
  worker.join();

  ChildProcess child(2);
  ASSERT_TRUE(child.started());
  EXPECT_EQ(SetProcessAndThreadsPriority(child.processId(), 4), kOk);
  child.Finish();
}

// What the fake throttling setters saw.
struct ThrottleCall {
  int calls = 0;
  int informationClass = -1;
  DWORD size = 0;
  THREAD_POWER_THROTTLING_STATE state{};  // the process's has the same layout
};
ThrottleCall seen;

TEST(PowerThrottling, TheStateIsPassedThroughAsGiven) {
  EntryPointsScope restore;
  entryPoints.setProcessInformation = [](HANDLE, PROCESS_INFORMATION_CLASS c, LPVOID info, DWORD size) -> BOOL {
    ++seen.calls;
    seen.informationClass = c;
    seen.size = size;
    const auto* state = static_cast<PROCESS_POWER_THROTTLING_STATE*>(info);
    seen.state = {.Version = state->Version, .ControlMask = state->ControlMask, .StateMask = state->StateMask};
    return TRUE;
  };
  entryPoints.setThreadInformation = [](HANDLE, THREAD_INFORMATION_CLASS c, LPVOID info, DWORD size) -> BOOL {
    ++seen.calls;
    seen.informationClass = c;
    seen.size = size;
    seen.state = *static_cast<THREAD_POWER_THROTTLING_STATE*>(info);
    SetLastError(50);
    return FALSE;
  };
  seen = {};
  EXPECT_EQ(SetProcessPowerThrottling(GetCurrentProcessId(), 0, 0), kOk);
  EXPECT_EQ(seen.informationClass, 4);
  EXPECT_EQ(seen.size, 12u);
  EXPECT_EQ(seen.state.Version, 1u);
  EXPECT_EQ(seen.state.ControlMask, 0u);
  EXPECT_EQ(SetThreadPowerThrottling(GetCurrentThreadId(), 0xFFFFFFFF, 0x5), 50u);  // the setter's answer
  EXPECT_EQ(seen.informationClass, 3);
  EXPECT_EQ(seen.state.ControlMask, 0xFFFFFFFFu);
  EXPECT_EQ(seen.state.StateMask, 0x5u);
  seen.calls = 0;
  EXPECT_EQ(SetThreadPowerThrottling(kMissing, 1, 1), [] {
    const win::ScopedHandle t(OpenThread(THREAD_SET_LIMITED_INFORMATION, FALSE, kMissing));
    return GetLastError();
  }());
  EXPECT_EQ(seen.calls, 0);
  entryPoints.setProcessInformation = nullptr;
  entryPoints.setThreadInformation = nullptr;
  EXPECT_EQ(SetProcessPowerThrottling(kMissing, 1, 1), kCallNotImplemented);
  EXPECT_EQ(SetThreadPowerThrottling(kMissing, 1, 1), kCallNotImplemented);
}

TEST(PowerThrottling, ThePlatformAnswersForARealChild) {
  if (entryPoints.setProcessInformation == nullptr) GTEST_SKIP() << "the platform lacks SetProcessInformation";
  ChildProcess child;
  ASSERT_TRUE(child.started());
  // The platform's own answer on the same process (Wine: fails with 1).
  win::ScopedHandle p(OpenProcess(kThrottleProcessRights, FALSE, child.processId()));
  PROCESS_POWER_THROTTLING_STATE state{.Version = 1, .ControlMask = 1, .StateMask = 1};
  const DWORD direct =
      entryPoints.setProcessInformation(p.get(), ProcessPowerThrottling, &state, sizeof state) ? 0 : GetLastError();
  EXPECT_EQ(SetProcessPowerThrottling(child.processId(), 1, 1), direct);
  EXPECT_EQ(SetThreadPowerThrottling(child.threadId(), 1, 1), kOk);  // Wine: a stub that succeeds
  child.Finish();
}

std::atomic<int> loads{0}, lookups{0};

TEST(PowerPlan, ModuleLoadedOnceAndTheSchemeResultReturned) {
  const ModuleLoader counting{[](const wchar_t* name) -> HMODULE {
                                ++loads;
                                return SystemModuleLoader().load(name);
                              },
                              [](HMODULE m, const char* name) -> FARPROC {
                                ++lookups;
                                return GetProcAddress(m, name);
                              }};
  PowerPlanBinding binding;
  loads = lookups = 0;
  EXPECT_EQ(SetHighPerformancePowerPlan(binding, counting), 0u);  // Wine: succeeds without effect
  EXPECT_EQ(SetHighPerformancePowerPlan(binding, counting), 0u);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(lookups, 1);
  EXPECT_NE(binding.module.load(), nullptr);
}

TEST(PowerPlan, LoadFailureAndMissingFunction) {
  const ModuleLoader failing{[](const wchar_t*) -> HMODULE {
                               ++loads;
                               SetLastError(126);
                               return nullptr;
                             },
                             [](HMODULE, const char*) -> FARPROC { return nullptr; }};
  PowerPlanBinding binding;
  loads = 0;
  EXPECT_EQ(SetHighPerformancePowerPlan(binding, failing), 126u);
  EXPECT_EQ(SetHighPerformancePowerPlan(binding, failing), 126u);
  EXPECT_EQ(loads, 2);  // nothing was kept

  const ModuleLoader lacking{[](const wchar_t*) -> HMODULE {
                               ++loads;
                               return GetModuleHandleW(L"kernel32.dll");
                             },
                             [](HMODULE, const char*) -> FARPROC {
                               ++lookups;
                               return nullptr;
                             }};
  PowerPlanBinding other;
  loads = lookups = 0;
  EXPECT_EQ(SetHighPerformancePowerPlan(other, lacking), kCallNotImplemented);
  EXPECT_EQ(SetHighPerformancePowerPlan(other, lacking), kCallNotImplemented);
  EXPECT_EQ(loads, 1);    // the module stays loaded
  EXPECT_EQ(lookups, 2);  // the name is looked up again
}

TEST(Conflicts, CpuSetsAsTheProcessSeesThem) {
  FakePlatform fake("groups=2 per_group=4 order=reversed elsewhere=1 target=2 parked=3,5");
  struct Case {
    std::uint64_t mask;
    std::vector<std::uint32_t> ids;  // in the system's (reversed) order
  };
  for (const Case& c : {Case{0, {0x107, 0x106, 0x105, 0x104, 0x103, 0x102, 0x101, 0x100}}, Case{0b0110, {0x102, 0x101}},
                        Case{std::uint64_t{1} << 40, {}}}) {
    SCOPED_TRACE(c.mask);
    SetLastError(77);
    std::unique_ptr<CpuSetConflictInfoArray, void (*)(CpuSetConflictInfoArray*)> r(
        QueryCpuSetConflictsByMask(GetCurrentProcessId(), c.mask),
        [](CpuSetConflictInfoArray* p) { FreeCountedArray(p); });
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    ASSERT_EQ(r->Count, c.ids.size());
    if (c.ids.empty()) {
      EXPECT_EQ(r->Items, nullptr);
    }
    for (std::uint32_t k = 0; k < r->Count; ++k) {
      const CpuSetConflictInfo& e = r->Items[k];
      const std::uint32_t index = e.Id - 0x100;
      EXPECT_EQ(e.Id, c.ids[k]);
      EXPECT_EQ(e.LogicalProcessorIndex, index % 4);
      EXPECT_EQ(e.NumaNodeIndex, index / 4);
      EXPECT_EQ(e.Parked, index == 3 || index == 5 ? 1 : 0);
      EXPECT_EQ(e.Allocated, index == 1 || index == 2 ? 1 : 0);
      EXPECT_EQ(e.AllocatedToTargetProcess, index == 2 ? 1 : 0);
      EXPECT_EQ(e.AllocatedElsewhere, index == 1 ? 1 : 0);
      EXPECT_EQ(e.Reserved, 0);
    }
  }
  EXPECT_EQ(QueryCpuSetConflictsByMask(kMissing, 0), nullptr);
  EXPECT_EQ(GetLastError(), MissingProcessError());
  EntryPointsScope restore;
  entryPoints.getSystemCpuSetInformation = nullptr;
  EXPECT_EQ(QueryCpuSetConflictsByMask(GetCurrentProcessId(), 0), nullptr);
  EXPECT_EQ(GetLastError(), kCallNotImplemented);
}

// Three CPU sets as the system would list them, except that the last record
// has Size 20 and only those 20 bytes remain.
std::vector<unsigned char> g_shortLastRecord;
BOOL WINAPI ShortLastRecord(PSYSTEM_CPU_SET_INFORMATION buffer, ULONG length, PULONG returned, HANDLE, ULONG) {
  const auto size = static_cast<ULONG>(g_shortLastRecord.size());
  *returned = size;
  if (buffer == nullptr || length < size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, g_shortLastRecord.data(), size);
  return TRUE;
}

TEST(Conflicts, TheListEndsWhereLessThanAWholeRecordRemains) {
  g_shortLastRecord.clear();
  for (std::uint8_t lp = 0; lp < 3; ++lp) {
    CpuSetRecord r = testing::MakeCpuSet(0x100u + lp, 0, lp);
    if (lp == 2) r.Size = 20;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r);
    g_shortLastRecord.insert(g_shortLastRecord.end(), bytes, bytes + r.Size);
  }
  EntryPointsScope restore;
  entryPoints.getSystemCpuSetInformation = &ShortLastRecord;
  struct Case {
    std::uint64_t mask;
    std::vector<std::uint32_t> ids;
  };
  for (const Case& c : {Case{0, {0x100, 0x101}}, Case{0b110, {0x101}}, Case{0b100, {}}}) {
    SCOPED_TRACE(c.mask);
    std::unique_ptr<CpuSetConflictInfoArray, void (*)(CpuSetConflictInfoArray*)> r(
        QueryCpuSetConflictsByMask(GetCurrentProcessId(), c.mask),
        [](CpuSetConflictInfoArray* p) { FreeCountedArray(p); });
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    std::vector<std::uint32_t> ids;
    for (std::uint32_t k = 0; k < r->Count; ++k) ids.push_back(r->Items[k].Id);
    EXPECT_EQ(ids, c.ids);
  }
}

using Report = std::unique_ptr<AffinityConflictReport, Freed<AffinityConflictReport>>;

std::uint64_t wideGroupMask = 0;

TEST(Conflicts, ThreadsOutsideTheProcessSettingsAreCounted) {
  // The child is narrowed to one processor this process may use, `mine`;
  // `other` is any other index. With one group, CPU-set index i is
  // processor i, so the fake's IDs 0x100 + i name the same bits.
  const std::uint64_t mine = NthProcessorBit(CurrentMasks().process, 0);
  const int mineIndex = ProcessorIndex(mine), otherIndex = mineIndex == 0 ? 1 : 0;
  const std::uint64_t other = std::uint64_t{1} << otherIndex;
  const std::string mineId = std::to_string(0x100 + mineIndex), otherId = std::to_string(0x100 + otherIndex);
  ChildProcess child(2);
  ASSERT_TRUE(child.started());
  {
    win::ScopedHandle p(
        OpenProcess(PROCESS_SET_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child.processId()));
    ASSERT_TRUE(SetProcessAffinityMask(p.get(), mine));
  }
  EntryPointsScope restore;
  struct Case {
    std::string machine;
    bool wideGroupAffinity;
    AffinityConflictReport expected;
  };
  // Affinity `mine`; default CPU set `other`; every thread selects both, or
  // nothing.
  const std::uint64_t all = ~std::uint64_t{0};
  for (const Case& c : {
           Case{"per_group=64 defaults=" + otherId + " selected=" + mineId + "," + otherId,
                true,
                {1, all, mine, other, 3, 3, 3, 3, 1}},
           Case{"per_group=64 selected=" + mineId, false, {1, all, mine, 0, 3, 0, 0, 0, 0}},
           Case{"per_group=64 defaults=" + mineId, false, {1, all, mine, mine, 3, 0, 0, 0, 0}},
       }) {
    SCOPED_TRACE(c.machine);
    FakePlatform fake(c.machine);
    if (c.wideGroupAffinity) {
      wideGroupMask = mine | other;
      entryPoints.getThreadGroupAffinity = [](HANDLE, PGROUP_AFFINITY a) -> BOOL {
        *a = GROUP_AFFINITY{wideGroupMask, 0, {0, 0, 0}};
        return TRUE;
      };
    } else {
      entryPoints.getThreadGroupAffinity = nullptr;
    }
    Report r(CheckAffinityConflicts(child.processId()));
    ASSERT_NE(r, nullptr);
    const AffinityConflictReport& e = c.expected;
    EXPECT_EQ(r->Version, e.Version);
    EXPECT_EQ(r->SystemCpuSetMask, e.SystemCpuSetMask);
    EXPECT_EQ(r->ProcessAffinityMask, e.ProcessAffinityMask);
    EXPECT_EQ(r->DefaultCpuSetMask, e.DefaultCpuSetMask);
    EXPECT_EQ(r->ThreadCount, e.ThreadCount);
    EXPECT_EQ(r->ThreadsAffinityOutsideProcess, e.ThreadsAffinityOutsideProcess);
    EXPECT_EQ(r->ThreadsSelectedOutsideAffinity, e.ThreadsSelectedOutsideAffinity);
    EXPECT_EQ(r->ThreadsSelectedOutsideDefault, e.ThreadsSelectedOutsideDefault);
    EXPECT_EQ(r->DefaultOutsideAffinity, e.DefaultOutsideAffinity);
  }
  child.Finish();
}

TEST(Conflicts, ThePlatformsViewOfThisProcess) {
  Report r(CheckAffinityConflicts(GetCurrentProcessId()));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Version, 1u);
  EXPECT_EQ(r->ProcessAffinityMask, ProcessMaskOf(GetCurrentProcessId()));
  EXPECT_EQ(r->ThreadCount, ThreadsOf(GetCurrentProcessId()).size());
  EXPECT_EQ(r->ThreadsAffinityOutsideProcess, 0u);  // a thread's mask lies inside its process's
  if (GetActiveProcessorGroupCount() == 1) {
    EXPECT_EQ(r->SystemCpuSetMask, CurrentMasks().system);
  }
  EXPECT_EQ(CheckAffinityConflicts(kMissing), nullptr);
  EXPECT_EQ(GetLastError(), MissingProcessError());
}

using Reset = std::unique_ptr<ResetAllMasksResult, Freed<ResetAllMasksResult>>;

TEST(Reset, EverythingBackToTheWholeSystem) {
  // The child is narrowed to one processor this process may use.
  const auto [allowed, system] = CurrentMasks();
  const std::uint64_t mine = NthProcessorBit(allowed, 0);
  if (system == mine) GTEST_SKIP() << "the system has one processor: nothing to restrict";
  ChildProcess child(2);
  ASSERT_TRUE(child.started());
  {
    win::ScopedHandle p(
        OpenProcess(PROCESS_SET_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child.processId()));
    ASSERT_TRUE(SetProcessAffinityMask(p.get(), mine));
  }
  Reset r(ResetAllAffinityMasks(child.processId()));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->LastError, 0u);
  EXPECT_EQ(r->ThreadCount, 3u);
  EXPECT_EQ(r->FailureCount, 0u);
  EXPECT_EQ(ProcessMaskOf(child.processId()), system);
  for (DWORD id : ThreadsOf(child.processId())) {
    win::ScopedHandle t(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id));
    GROUP_AFFINITY a{};
    ASSERT_TRUE(GetThreadGroupAffinity(t.get(), &a));
    EXPECT_EQ(a.Mask, system) << "thread " << id;
  }
  child.Finish();
}

std::uint32_t shrinkTarget = 0;
std::uint64_t shrinkMask = 0;

TEST(Reset, AThreadThatFailsTwiceCountsTwice) {
  const auto [allowed, system] = CurrentMasks();
  shrinkMask = NthProcessorBit(allowed, 0);
  if (system == shrinkMask) GTEST_SKIP() << "the system has one processor: the thread mask cannot be refused";
  ChildProcess child(1);
  ASSERT_TRUE(child.started());
  EntryPointsScope restore;
  // Clearing the default CPU sets (between the process mask and the threads)
  // narrows the process to one processor it may use, so the platform refuses
  // the wider thread masks; clearing each thread's selection fails too.
  shrinkTarget = child.processId();
  entryPoints.setProcessDefaultCpuSets = [](HANDLE, const ULONG*, ULONG) -> BOOL {
    win::ScopedHandle p(OpenProcess(PROCESS_SET_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shrinkTarget));
    return SetProcessAffinityMask(p.get(), shrinkMask);
  };
  entryPoints.setThreadSelectedCpuSets = [](HANDLE, const ULONG*, ULONG) -> BOOL {
    SetLastError(1234);
    return FALSE;
  };
  Reset r(ResetAllAffinityMasks(child.processId()));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ThreadCount, 2u);
  EXPECT_EQ(r->FailureCount, 4u);
  EXPECT_EQ(r->LastError, 1234u);
  child.Finish();
}

TEST(Reset, AProcessThatCannotBeOpened) {
  Reset r(ResetAllAffinityMasks(kMissing));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->LastError, [] {
    const win::ScopedHandle p(OpenProcess(kResetProcessRights, FALSE, kMissing));
    return GetLastError();
  }());
  EXPECT_EQ(r->ThreadCount, 0u);
  EXPECT_EQ(r->FailureCount, 0u);
}

TEST(Bind, EveryThreadGetsTheCpuSetsOfTheMask) {
  ChildProcess child(3);
  ASSERT_TRUE(child.started());
  struct Case {
    const char* machine;
    std::uint64_t mask;
    std::vector<std::uint32_t> ids;  // empty: the selection is cleared
  };
  for (const Case& c : {Case{"per_group=8", 0b101, {0x100, 0x102}},
                        Case{"groups=2 per_group=4 ids=descending", 0b1001'0001, {0x107, 0x103, 0x100}},
                        Case{"per_group=4", 0xF0, {}},  // only bits beyond the last CPU set
                        Case{"per_group=4", 0, {}}}) {
    SCOPED_TRACE(c.machine);
    FakePlatform fake(c.machine);
    fake.machine().selected = {0x101};
    EXPECT_EQ(BindAllThreadsToCpuSet(child.processId(), c.mask), kOk);
    EXPECT_EQ(fake.calls().setSelected, 4);
    EXPECT_EQ(fake.calls().lastSetIds, c.ids);
    EXPECT_EQ(fake.calls().setWithNull, c.ids.empty());
  }
  {
    FakePlatform fake("per_group=8");
    EXPECT_EQ(BindAllThreadsToCpuSet(kMissing, 1), kOk);  // no threads, nothing done
    EXPECT_EQ(fake.calls().setSelected, 0);
  }
  EXPECT_EQ(BindAllThreadsToCpuSet(child.processId(), NthProcessorBit(CurrentMasks().process, 0)),
            kOk);  // the platform's own setter
  EntryPointsScope restore;
  entryPoints.setThreadSelectedCpuSets = nullptr;
  EXPECT_EQ(BindAllThreadsToCpuSet(child.processId(), 1), kCallNotImplemented);
  child.Finish();
}

TEST(Bind, AMaskWhoseCpuSetsCannotBeReadChangesNothing) {
  ChildProcess child(1);
  ASSERT_TRUE(child.started());
  // A failing read gives its code; a read function that is not there leaves
  // none, so 31.
  for (const bool unbound : {false, true}) {
    SCOPED_TRACE(unbound ? "no GetSystemCpuSetInformation" : "the read fails with 1234");
    FakePlatform fake("per_group=8 fail_read=1234");
    EntryPointsScope restore;
    if (unbound) entryPoints.getSystemCpuSetInformation = nullptr;
    EXPECT_EQ(BindAllThreadsToCpuSet(child.processId(), 0b101), unbound ? kGenFailure : 1234u);
    EXPECT_EQ(fake.calls().setSelected, 0) << "no thread's selection was touched";
  }
  // Mask 0 needs no list: the selections are cleared all the same.
  FakePlatform fake("per_group=8 fail_read=1234");
  EXPECT_EQ(BindAllThreadsToCpuSet(child.processId(), 0), kOk);
  EXPECT_EQ(fake.calls().setSelected, 2);
  EXPECT_TRUE(fake.calls().setWithNull);
  child.Finish();
}

}  // namespace
}  // namespace cpuplace
