// cpuplace.dll as the host sees it: loaded by name, exports resolved by name.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>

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

TEST(CpuplaceHeader, CompilesAsC) { EXPECT_EQ(CpuplaceHeaderCheckFromC(), 24u); }

}  // namespace
