// The exports' logic on the real platform (Wine here): this process, this
// thread, a child process of the project's own, and IDs that do not exist.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "child_process.h"
#include "process_mask.h"
#include "cpuplace.h"
#include "frame/entry_points.h"
#include "frame/free_records.h"
#include "frame/status.h"
#include "win_declarations.h"
#include "placement/affinity.h"
#include "placement/cpu_sets.h"
#include "scoped_handle.h"
#include "topology/system_cpu_sets.h"

namespace cpuplace {
namespace {

using testing::ChildProcess;
using testing::CurrentMasks;
using testing::NthProcessorBit;
using testing::ProcessorIndex;

const std::uint32_t kSelf = GetCurrentProcessId();

// The platform's own records, read without the library.
std::vector<SYSTEM_CPU_SET_INFORMATION> PlatformRecords() {
  ULONG length = 0;
  ::GetSystemCpuSetInformation(nullptr, 0, &length, nullptr, 0);
  std::vector<SYSTEM_CPU_SET_INFORMATION> records(length / sizeof(SYSTEM_CPU_SET_INFORMATION) + 1);
  ULONG returned = 0;
  EXPECT_TRUE(::GetSystemCpuSetInformation(records.data(), static_cast<ULONG>(records.size() * sizeof records[0]),
                                           &returned, nullptr, 0));
  records.resize(returned / sizeof(SYSTEM_CPU_SET_INFORMATION));
  return records;
}

std::uint64_t ThreadGroupMask(HANDLE thread) {
  GROUP_AFFINITY affinity{};
  EXPECT_TRUE(GetThreadGroupAffinity(thread, &affinity));
  return affinity.Mask;
}

// An ID that names no process or thread: the code the platform gives when
// opening it, found by trying.
struct MissingId {
  std::uint32_t id;
  DWORD processOpenError;
  DWORD threadOpenError;
};
MissingId FindMissingId() {
  for (std::uint32_t id = 0x7FFFFFFC; id > 0x7FFF0000; id -= 4) {
    const win::ScopedHandle p(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
    const DWORD processError = GetLastError();
    const win::ScopedHandle t(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id));
    const DWORD threadError = GetLastError();
    if (!p && !t) return {id, processError, threadError};
  }
  return {0, 0, 0};
}

// Puts this process's affinity back whatever a test did to it.
class ProcessAffinityTest : public ::testing::Test {
 protected:
  void SetUp() override { ::GetProcessAffinityMask(GetCurrentProcess(), &process_, &system_); }
  void TearDown() override { SetProcessAffinityMask(GetCurrentProcess(), process_); }
  DWORD_PTR process_ = 0, system_ = 0;
};

TEST(PlatformCpuSets, QueryMatchesThePlatformsOwnRecords) {
  const auto records = PlatformRecords();
  CpuSetInfoArray* result = QuerySystemCpuSets();
  ASSERT_NE(result, nullptr);
  std::uint32_t k = 0;
  for (const auto& r : records) {
    if (r.Type != CpuSetInformation) continue;
    ASSERT_LT(k, result->Count);
    const CpuSetInfo& e = result->Items[k++];
    EXPECT_EQ(e.Id, r.CpuSet.Id);
    EXPECT_EQ(e.EfficiencyClass, r.CpuSet.EfficiencyClass);
    EXPECT_EQ(e.NumaNodeIndex, r.CpuSet.NumaNodeIndex);
    EXPECT_EQ(e.LogicalProcessorIndex, r.CpuSet.LogicalProcessorIndex);
    EXPECT_EQ(e.Reserved, 0);
  }
  EXPECT_EQ(result->Count, k);
  EXPECT_GT(k, 0u);
  FreeCountedArray(result);
}

TEST(PlatformCpuSets, TopologyCoversEveryProcessorOfOneGroup) {
  CpuSetTopology t;
  ASSERT_TRUE(BuildCpuSetTopology(t));
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  EXPECT_EQ(t.ids.size(), info.dwNumberOfProcessors);
  // With one group numbered without gaps, index i is logical processor i, so
  // the first index word and the system affinity mask coincide.
  if (GetActiveProcessorGroupCount() == 1) {
    EXPECT_EQ(t.firstIndexesMask, CurrentMasks().system);
  }
}

TEST(PlatformCpuSets, ConflictCheckForThisProcessPasses) {
  CpuSetTopology t;
  ASSERT_TRUE(BuildCpuSetTopology(t));
  EXPECT_EQ(CheckCpuSetsAllocatedElsewhere(GetCurrentProcess(), t.ids.data(), static_cast<std::uint32_t>(t.ids.size())),
            kOk);
}

TEST(PlatformCpuSets, SettersReachThePlatform) {
  if (entryPoints.setProcessDefaultCpuSets == nullptr || entryPoints.setThreadSelectedCpuSets == nullptr) {
    GTEST_SKIP() << "the platform does not export SetProcessDefaultCpuSets / SetThreadSelectedCpuSets";
  }
  // With one group, CPU-set index i is processor i: a processor the process may use.
  const std::uint64_t first = NthProcessorBit(CurrentMasks().process, 0);
  EXPECT_EQ(SetProcessDefaultCpuSetsByMask(kSelf, &first, 1), kOk);
  EXPECT_EQ(SetProcessDefaultCpuSetsByMask(kSelf, nullptr, 0), kOk);
  const std::uint64_t bit70[2] = {0, std::uint64_t{1} << 6};
  CpuSetTopology t;
  ASSERT_TRUE(BuildCpuSetTopology(t));
  if (t.ids.size() <= 70) {
    EXPECT_EQ(SetProcessDefaultCpuSetsByMask(kSelf, bit70, 2), kInvalidParameter);
  }
  EXPECT_EQ(SetThreadSelectedCpuSetsByMask(GetCurrentThreadId(), &first, 1), kOk);
  EXPECT_EQ(SetThreadSelectedCpuSetsByMask(GetCurrentThreadId(), bit70, 2), kOk);
  EXPECT_EQ(SetThreadSelectedCpuSetsByMask(GetCurrentThreadId(), nullptr, 0), kOk);
}

TEST(PlatformCpuSets, GettersReadBackOrReport120) {
  std::uint64_t word = ~std::uint64_t{0};
  const std::uint32_t process = GetProcessDefaultCpuSetsMask(kSelf, &word, 1);
  const std::uint32_t thread = GetThreadSelectedCpuSetsMask(GetCurrentThreadId(), &word, 1);
  if (entryPoints.getProcessDefaultCpuSets == nullptr) {
    EXPECT_EQ(process, kCallNotImplemented);
  }
  if (entryPoints.getThreadSelectedCpuSets == nullptr) {
    EXPECT_EQ(thread, kCallNotImplemented);
  }
  if (entryPoints.getProcessDefaultCpuSets == nullptr || entryPoints.getThreadSelectedCpuSets == nullptr) {
    GTEST_SKIP() << "the platform does not export GetProcessDefaultCpuSets / GetThreadSelectedCpuSets (Wine 8); "
                    "both getters return 120 here, their logic is covered on fakes";
  }
  const std::uint64_t allowed = NthProcessorBit(CurrentMasks().process, 0);
  ASSERT_EQ(SetThreadSelectedCpuSetsByMask(GetCurrentThreadId(), &allowed, 1), kOk);
  EXPECT_EQ(GetThreadSelectedCpuSetsMask(GetCurrentThreadId(), &word, 1), kOk);
  EXPECT_EQ(word, allowed);
  SetThreadSelectedCpuSetsByMask(GetCurrentThreadId(), nullptr, 0);
}

TEST_F(ProcessAffinityTest, OwnProcessSetAndGet) {
  std::uint64_t process = 1, system = 1;
  ASSERT_EQ(GetProcessAffinityMask(kSelf, &process, &system), kOk);
  EXPECT_EQ(process, process_);
  EXPECT_EQ(system, system_);
  EXPECT_EQ(process & ~system, 0u);

  const std::uint64_t one = NthProcessorBit(process_, 0);
  ASSERT_EQ(SetProcessAffinityMaskByMask(kSelf, one), kOk);
  ASSERT_EQ(GetProcessAffinityMask(kSelf, &process, &system), kOk);
  EXPECT_EQ(process, one);
  for (std::uint64_t full : {std::uint64_t{0}, ~system}) {
    if (full == 0 && system == ~std::uint64_t{0}) continue;
    SCOPED_TRACE(full);
    ASSERT_EQ(SetProcessAffinityMaskByMask(kSelf, one), kOk);
    EXPECT_EQ(SetProcessAffinityMaskByMask(kSelf, full), kOk);  // 0, or only processors the system lacks
    ASSERT_EQ(GetProcessAffinityMask(kSelf, &process, &system), kOk);
    EXPECT_EQ(process, system);
  }
}

TEST(Affinity, NullOutputsAre87AndUntouched) {
  std::uint64_t mask = 7;
  EXPECT_EQ(GetProcessAffinityMask(kSelf, nullptr, &mask), kInvalidParameter);
  EXPECT_EQ(GetProcessAffinityMask(kSelf, &mask, nullptr), kInvalidParameter);
  EXPECT_EQ(mask, 7u);
}

TEST(Affinity, OwnThreadPreviousMaskAndNullPointer) {
  // A thread of its own, so the test's main thread keeps its placement.
  const std::uint64_t allowed = CurrentMasks().process;
  std::thread([allowed] {
    HANDLE self = GetCurrentThread();
    const std::uint64_t before = ThreadGroupMask(self);
    const std::uint64_t first = NthProcessorBit(allowed, 0), second = NthProcessorBit(allowed, 1);
    std::uint64_t previous = 0;
    ASSERT_EQ(SetThreadAffinityMaskByMask(GetCurrentThreadId(), first, &previous), kOk);
    EXPECT_EQ(previous, before);
    EXPECT_EQ(ThreadGroupMask(self), first);
    if (second != 0) {  // one processor: the second move has nowhere to go
      ASSERT_EQ(SetThreadAffinityMaskByMask(GetCurrentThreadId(), second, nullptr), kOk);
      EXPECT_EQ(ThreadGroupMask(self), second);
    }
    previous = 99;
    // Outside the process mask: the system's own rejection, previous untouched.
    const std::uint64_t outside = ~allowed;
    if (outside != 0) {
      const std::uint32_t code = SetThreadAffinityMaskByMask(GetCurrentThreadId(), outside, &previous);
      EXPECT_NE(code, kOk);
      EXPECT_EQ(previous, 99u);
    }
  }).join();
}

TEST(Affinity, MissingIdsGiveTheOpenCallsCode) {
  const MissingId missing = FindMissingId();
  ASSERT_NE(missing.id, 0u) << "no unused ID found";
  std::uint64_t process = 5, system = 5, previous = 5;
  EXPECT_EQ(SetProcessAffinityMaskByMask(missing.id, 1), missing.processOpenError);
  EXPECT_EQ(GetProcessAffinityMask(missing.id, &process, &system), missing.processOpenError);
  EXPECT_EQ(process, 0u);
  EXPECT_EQ(system, 0u);
  EXPECT_EQ(SetThreadAffinityMaskByMask(missing.id, 1, &previous), missing.threadOpenError);
  EXPECT_EQ(previous, 5u);
  EXPECT_NE(missing.processOpenError, 0u);
  EXPECT_NE(missing.threadOpenError, 0u);
  // Checks before the open come first.
  EXPECT_EQ(SetThreadIdealProcessorByMask(missing.id, 0),
            entryPoints.setThreadIdealProcessorEx == nullptr ? kCallNotImplemented : kInvalidParameter);
  if (entryPoints.setThreadIdealProcessorEx != nullptr) {
    EXPECT_EQ(SetThreadIdealProcessorByMask(missing.id, 1), missing.threadOpenError);
  }
  if (entryPoints.setProcessDefaultCpuSets != nullptr) {
    EXPECT_EQ(SetProcessDefaultCpuSetsByMask(missing.id, nullptr, 0), missing.processOpenError);
  }
  if (entryPoints.setThreadSelectedCpuSets != nullptr) {
    EXPECT_EQ(SetThreadSelectedCpuSetsByMask(missing.id, nullptr, 0), missing.threadOpenError);
  }
}

TEST(Affinity, IdealProcessorIsWhatThePlatformDoes) {
  if (entryPoints.setThreadIdealProcessorEx == nullptr) GTEST_SKIP() << "SetThreadIdealProcessorEx is not exported";
  const std::uint64_t allowed = CurrentMasks().process;
  BOOL rawOk = FALSE;
  DWORD rawError = 0;
  {
    const win::ScopedHandle thread(OpenThread(0x0420, FALSE, GetCurrentThreadId()));
    ASSERT_TRUE(thread);
    PROCESSOR_NUMBER first{0, static_cast<BYTE>(ProcessorIndex(NthProcessorBit(allowed, 0))), 0};
    rawOk = ::SetThreadIdealProcessorEx(thread.get(), &first, nullptr);
    rawError = rawOk ? 0 : GetLastError();
  }
  EXPECT_EQ(SetThreadIdealProcessorByMask(GetCurrentThreadId(), NthProcessorBit(allowed, 0)), rawError);
  if (!rawOk) {
    GTEST_SKIP() << "SetThreadIdealProcessorEx fails here with " << rawError
                 << " (Wine); the export returns that code, the mask-to-processor logic is covered on fakes";
  }
  const std::uint64_t second = NthProcessorBit(allowed, 1), third = NthProcessorBit(allowed, 2);
  if (second == 0) GTEST_SKIP() << "the process may use one processor: the ideal processor cannot move";
  PROCESSOR_NUMBER ideal{};
  ASSERT_EQ(SetThreadIdealProcessorByMask(GetCurrentThreadId(), second | third), kOk);  // the lowest bit wins
  ASSERT_TRUE(GetThreadIdealProcessorEx(GetCurrentThread(), &ideal));
  EXPECT_EQ(ideal.Number, ProcessorIndex(second));
}

TEST(ChildPlacement, ProcessAndThreadAffinityOfAnotherProcess) {
  // The child starts with this process's mask; the test moves it only among
  // processors that mask allows.
  const auto [allowed, system] = CurrentMasks();
  const std::uint64_t first = NthProcessorBit(allowed, 0), second = NthProcessorBit(allowed, 1);
  if (second == 0) GTEST_SKIP() << "the process may use one processor: needs two to move the child between";
  const std::uint64_t pair = first | second;
  ChildProcess child;
  ASSERT_TRUE(child.started()) << "placement_child.exe did not start";
  std::uint64_t process = 0, reportedSystem = 0;
  ASSERT_EQ(GetProcessAffinityMask(child.processId(), &process, &reportedSystem), kOk);
  EXPECT_EQ(reportedSystem, system);

  // Narrowed first: the child starts with every processor when this process has them all.
  ASSERT_EQ(SetProcessAffinityMaskByMask(child.processId(), first), kOk);
  ASSERT_EQ(SetProcessAffinityMaskByMask(child.processId(), 0), kOk);  // all processors
  ASSERT_EQ(GetProcessAffinityMask(child.processId(), &process, &reportedSystem), kOk);
  EXPECT_EQ(process, system);
  ASSERT_EQ(SetProcessAffinityMaskByMask(child.processId(), pair | ~system), kOk);  // clipped
  ASSERT_EQ(GetProcessAffinityMask(child.processId(), &process, &reportedSystem), kOk);
  EXPECT_EQ(process, pair);

  std::uint64_t previous = 0;
  ASSERT_EQ(SetThreadAffinityMaskByMask(child.threadId(), second, &previous), kOk);
  EXPECT_NE(previous, 0u);
  char expected[96];
  std::snprintf(expected, sizeof expected, "process=%llx system=%llx thread=%llx",
                static_cast<unsigned long long>(pair), static_cast<unsigned long long>(system),
                static_cast<unsigned long long>(second));
  EXPECT_EQ(child.Finish(), expected);
}

TEST(ChildPlacement, CpuSetExportsOnAnotherProcess) {
  ChildProcess child;
  ASSERT_TRUE(child.started()) << "placement_child.exe did not start";
  std::uint64_t word = ~std::uint64_t{0};
  const std::uint64_t first = NthProcessorBit(CurrentMasks().process, 0);
  if (entryPoints.setProcessDefaultCpuSets != nullptr) {
    EXPECT_EQ(SetProcessDefaultCpuSetsByMask(child.processId(), &first, 1), kOk);
    EXPECT_EQ(SetThreadSelectedCpuSetsByMask(child.threadId(), &first, 1), kOk);
  }
  const std::uint32_t code = GetProcessDefaultCpuSetsMask(child.processId(), &word, 1);
  child.Finish();
  if (entryPoints.getProcessDefaultCpuSets == nullptr) {
    EXPECT_EQ(code, kCallNotImplemented);
    GTEST_SKIP() << "GetProcessDefaultCpuSets is not exported (Wine 8): the getter returns 120";
  }
  EXPECT_EQ(code, kOk);
  EXPECT_EQ(word, first);
}

}  // namespace
}  // namespace cpuplace
