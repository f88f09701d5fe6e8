// cpuplace.dll as the host sees it: loaded by name, exports resolved by name.
#include <gtest/gtest.h>
#include <windows.h>

#include <malloc.h>

#include <cstdlib>
#include <string>

#include "cpuplace.h"
#include "library.h"

extern "C" size_t CpuplaceHeaderCheckFromC(void);

namespace {

class CpuplaceDll : public ::testing::Test {
 protected:
  probe::Library dll_{L"cpuplace.dll"};
};

TEST_F(CpuplaceDll, FreeExportsAreTwoRoutinesThatAcceptNull) {
  auto* counted = dll_.Get<decltype(OstrelFreeCpuSetInfoArray)>("OstrelFreeCpuSetInfoArray");
  EXPECT_EQ(reinterpret_cast<void*>(dll_.Get<decltype(OstrelFreeThreadInfoArray)>("OstrelFreeThreadInfoArray")),
            reinterpret_cast<void*>(counted));
  EXPECT_EQ(reinterpret_cast<void*>(
                dll_.Get<decltype(OstrelFreeCpuSetConflictInfoArray)>("OstrelFreeCpuSetConflictInfoArray")),
            reinterpret_cast<void*>(counted));
  auto* flat = dll_.Get<decltype(OstrelFreeAffinityConflictReport)>("OstrelFreeAffinityConflictReport");
  EXPECT_EQ(reinterpret_cast<void*>(dll_.Get<decltype(OstrelFreeResetAllMasksResult)>("OstrelFreeResetAllMasksResult")),
            reinterpret_cast<void*>(flat));
  counted(nullptr);
  dll_.Get<decltype(OstrelFreeThreadInfoArray)>("OstrelFreeThreadInfoArray")(nullptr);
  dll_.Get<decltype(OstrelFreeCpuSetConflictInfoArray)>("OstrelFreeCpuSetConflictInfoArray")(nullptr);
  flat(nullptr);
  dll_.Get<decltype(OstrelFreeResetAllMasksResult)>("OstrelFreeResetAllMasksResult")(nullptr);
  // A flat record from the C runtime heap, as the library allocates them.
  flat(static_cast<AffinityConflictReport*>(std::calloc(1, 48)));
}

TEST_F(CpuplaceDll, QueryThroughTheDllAndFreeWithAnyCountedFree) {
  auto* query = dll_.Get<decltype(OstrelQuerySystemCpuSets)>("OstrelQuerySystemCpuSets");
  auto* freeThreads = dll_.Get<decltype(OstrelFreeThreadInfoArray)>("OstrelFreeThreadInfoArray");
  CpuSetInfoArray* result = query();
  ASSERT_NE(result, nullptr);
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  EXPECT_EQ(result->Count, info.dwNumberOfProcessors);
  ASSERT_NE(result->Items, nullptr);
  freeThreads(reinterpret_cast<ThreadInfoArray*>(result));
}

TEST_F(CpuplaceDll, BindingAtLoadMatchesThePlatform) {
  // The getters need functions the platform may lack; the DLL's table was
  // bound at load, so the answer must match what the platform exports.
  auto* getDefaults = dll_.Get<decltype(OstrelGetProcessDefaultCpuSetsMask)>("OstrelGetProcessDefaultCpuSetsMask");
  std::uint64_t word = 0;
  const bool exported = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetProcessDefaultCpuSets") != nullptr ||
                        GetProcAddress(GetModuleHandleW(L"KernelBase.dll"), "GetProcessDefaultCpuSets") != nullptr;
  const std::uint32_t code = getDefaults(GetCurrentProcessId(), &word, 1);
  if (exported) {
    EXPECT_EQ(code, CPUPLACE_OK);
  } else {
    EXPECT_EQ(code, CPUPLACE_ERROR_CALL_NOT_IMPLEMENTED);
  }
  auto* getMask = dll_.Get<decltype(OstrelGetProcessAffinityMask)>("OstrelGetProcessAffinityMask");
  std::uint64_t process = 0, system = 0;
  EXPECT_EQ(getMask(GetCurrentProcessId(), &process, &system), CPUPLACE_OK);
  EXPECT_NE(process, 0u);
  EXPECT_EQ(getMask(GetCurrentProcessId(), nullptr, &system), CPUPLACE_ERROR_INVALID_PARAMETER);
}

// Blocks in use on the C runtime heap that both this program and the DLL
// allocate from: a free export that dropped a block leaves one per call.
int HeapBlocksInUse() {
  _HEAPINFO info{};
  info._pentry = nullptr;
  int used = 0;
  while (_heapwalk(&info) == _HEAPOK) used += info._useflag == _USEDENTRY ? 1 : 0;
  return used;
}

TEST_F(CpuplaceDll, FreeExportsReleaseEveryBlockOfTheirRecords) {
  if (HeapBlocksInUse() == 0) GTEST_SKIP() << "the C runtime heap cannot be walked here";
  auto* query = dll_.Get<decltype(OstrelQuerySystemCpuSets)>("OstrelQuerySystemCpuSets");
  auto* threads = dll_.Get<decltype(OstrelQueryProcessThreads)>("OstrelQueryProcessThreads");
  auto* conflicts = dll_.Get<decltype(OstrelQueryCpuSetConflictsByMask)>("OstrelQueryCpuSetConflictsByMask");
  auto* usage = dll_.Get<decltype(GetUsageExAll)>("GetUsageExAll");
  auto* freeUsage = dll_.Get<decltype(FreeUsageExAll)>("FreeUsageExAll");
  auto* freeCpuSets = dll_.Get<decltype(OstrelFreeCpuSetInfoArray)>("OstrelFreeCpuSetInfoArray");
  auto* freeThreads = dll_.Get<decltype(OstrelFreeThreadInfoArray)>("OstrelFreeThreadInfoArray");
  auto* freeConflicts = dll_.Get<decltype(OstrelFreeCpuSetConflictInfoArray)>("OstrelFreeCpuSetConflictInfoArray");
  const std::uint32_t self = GetCurrentProcessId();
  auto round = [&] {
    freeCpuSets(query());
    freeThreads(threads(self));
    freeConflicts(conflicts(self, 0));
    freeUsage(usage());
  };
  round();  // pools, caches and the sampler's lists settle
  round();
  const int before = HeapBlocksInUse();
  constexpr int kRounds = 100;
  for (int k = 0; k < kRounds; ++k) round();
  // Each round frees 2 + 2 + 2 + 6 blocks; a free that kept one of them would
  // leave at least kRounds behind.
  EXPECT_LT(HeapBlocksInUse() - before, kRounds / 2);
}

TEST_F(CpuplaceDll, TheNewExportsAnswerThroughTheDll) {
  const std::uint32_t self = GetCurrentProcessId();
  ThreadInfoArray* threads = dll_.Get<decltype(OstrelQueryProcessThreads)>("OstrelQueryProcessThreads")(self);
  ASSERT_NE(threads, nullptr);
  EXPECT_GE(threads->Count, 1u);
  bool found = false;
  for (std::uint32_t i = 0; i < threads->Count; ++i) found |= threads->Threads[i].ThreadId == GetCurrentThreadId();
  EXPECT_TRUE(found);
  dll_.Get<decltype(OstrelFreeThreadInfoArray)>("OstrelFreeThreadInfoArray")(threads);

  EXPECT_EQ(dll_.Get<decltype(Init)>("Init")(0.0), CPUPLACE_OK);
  UsageExAllResult* usage = dll_.Get<decltype(GetUsageExAll)>("GetUsageExAll")();
  ASSERT_NE(usage, nullptr);
  EXPECT_GE(usage->KnownProcessCount, 1u);
  dll_.Get<decltype(FreeUsageExAll)>("FreeUsageExAll")(usage);
  dll_.Get<decltype(FreeUsageExAll)>("FreeUsageExAll")(nullptr);

  EXPECT_EQ(dll_.Get<decltype(OstrelSetProcessAndThreadsPriority)>("OstrelSetProcessAndThreadsPriority")(self, 6),
            CPUPLACE_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(dll_.Get<decltype(OstrelSetHighPerformancePowerPlan)>("OstrelSetHighPerformancePowerPlan")(), 0u);
  ResetAllMasksResult* reset =
      dll_.Get<decltype(OstrelResetAllAffinityMasks)>("OstrelResetAllAffinityMasks")(0x7FFFFFF0);
  ASSERT_NE(reset, nullptr);
  EXPECT_NE(reset->LastError, 0u);
  dll_.Get<decltype(OstrelFreeResetAllMasksResult)>("OstrelFreeResetAllMasksResult")(reset);
  AffinityConflictReport* report =
      dll_.Get<decltype(OstrelCheckAffinityConflicts)>("OstrelCheckAffinityConflicts")(self);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->Version, 1u);
  dll_.Get<decltype(OstrelFreeAffinityConflictReport)>("OstrelFreeAffinityConflictReport")(report);
}

TEST(CpuplaceHeader, CompilesAsC) { EXPECT_EQ(CpuplaceHeaderCheckFromC(), 24u + 72 + 56 + 12 + 56 + 12 + 32); }

}  // namespace
