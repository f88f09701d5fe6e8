// The DLL's C entry points: each adapts its arguments, calls the core and
// keeps every exception on this side of the boundary.
#include <windows.h>

#include "cpuplace.h"
#include "frame/entry_points.h"
#include "frame/free_records.h"
#include "frame/status.h"
#include "inventory/conflicts.h"
#include "inventory/thread_inventory.h"
#include "inventory/usage_snapshot.h"
#include "placement/affinity.h"
#include "placement/bulk.h"
#include "placement/cpu_sets.h"
#include "placement/priority.h"
#include "topology/system_cpu_sets.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    cpuplace::BindEntryPointsAtLoad(cpuplace::entryPoints, cpuplace::SystemModuleLookup());
  }
  return TRUE;
}

using cpuplace::CallRecord;
using cpuplace::CallStatus;

extern "C" {

CPUPLACE_API CpuSetInfoArray* OstrelQuerySystemCpuSets(void) {
  return CallRecord([] { return cpuplace::QuerySystemCpuSets(); });
}

// One routine under three names and one under two, so that any counted-array
// free export frees any counted array.
CPUPLACE_API void OstrelFreeCpuSetInfoArray(CpuSetInfoArray* array) { cpuplace::FreeCountedArray(array); }
CPUPLACE_API void OstrelFreeCpuSetConflictInfoArray(CpuSetConflictInfoArray* array)
    __attribute__((nothrow, alias("OstrelFreeCpuSetInfoArray")));
CPUPLACE_API void OstrelFreeThreadInfoArray(ThreadInfoArray* array)
    __attribute__((nothrow, alias("OstrelFreeCpuSetInfoArray")));
CPUPLACE_API void OstrelFreeAffinityConflictReport(AffinityConflictReport* report) { cpuplace::FreeFlatRecord(report); }
CPUPLACE_API void OstrelFreeResetAllMasksResult(ResetAllMasksResult* result)
    __attribute__((nothrow, alias("OstrelFreeAffinityConflictReport")));

CPUPLACE_API uint32_t OstrelSetProcessAffinityMaskByMask(uint32_t processId, uint64_t mask) {
  return CallStatus([&] { return cpuplace::SetProcessAffinityMaskByMask(processId, mask); });
}

CPUPLACE_API uint32_t OstrelSetThreadAffinityMaskByMask(uint32_t threadId, uint64_t mask, uint64_t* previousMask) {
  return CallStatus([&] { return cpuplace::SetThreadAffinityMaskByMask(threadId, mask, previousMask); });
}

CPUPLACE_API uint32_t OstrelGetProcessAffinityMask(uint32_t processId, uint64_t* processMask, uint64_t* systemMask) {
  return CallStatus([&] { return cpuplace::GetProcessAffinityMask(processId, processMask, systemMask); });
}

CPUPLACE_API uint32_t OstrelSetThreadIdealProcessorByMask(uint32_t threadId, uint64_t mask) {
  return CallStatus([&] { return cpuplace::SetThreadIdealProcessorByMask(threadId, mask); });
}

CPUPLACE_API uint32_t OstrelSetProcessDefaultCpuSetsByMask(uint32_t processId, const uint64_t* masks,
                                                           uint32_t maskCount) {
  return CallStatus([&] { return cpuplace::SetProcessDefaultCpuSetsByMask(processId, masks, maskCount); });
}

CPUPLACE_API uint32_t OstrelGetProcessDefaultCpuSetsMask(uint32_t processId, uint64_t* masks, uint32_t maskCount) {
  return CallStatus([&] { return cpuplace::GetProcessDefaultCpuSetsMask(processId, masks, maskCount); });
}

CPUPLACE_API uint32_t OstrelSetThreadSelectedCpuSetsByMask(uint32_t threadId, const uint64_t* masks,
                                                           uint32_t maskCount) {
  return CallStatus([&] { return cpuplace::SetThreadSelectedCpuSetsByMask(threadId, masks, maskCount); });
}

CPUPLACE_API uint32_t OstrelGetThreadSelectedCpuSetsMask(uint32_t threadId, uint64_t* masks, uint32_t maskCount) {
  return CallStatus([&] { return cpuplace::GetThreadSelectedCpuSetsMask(threadId, masks, maskCount); });
}

CPUPLACE_API uint32_t OstrelSetProcessAndThreadsPriority(uint32_t processId, uint32_t level) {
  return CallStatus([&] { return cpuplace::SetProcessAndThreadsPriority(processId, level); });
}

CPUPLACE_API uint32_t OstrelSetProcessPowerThrottling(uint32_t processId, uint32_t controlMask, uint32_t stateMask) {
  return CallStatus([&] { return cpuplace::SetProcessPowerThrottling(processId, controlMask, stateMask); });
}

CPUPLACE_API uint32_t OstrelSetThreadPowerThrottling(uint32_t threadId, uint32_t controlMask, uint32_t stateMask) {
  return CallStatus([&] { return cpuplace::SetThreadPowerThrottling(threadId, controlMask, stateMask); });
}

CPUPLACE_API uint32_t OstrelSetHighPerformancePowerPlan(void) {
  return CallStatus([] {
    return cpuplace::SetHighPerformancePowerPlan(cpuplace::ProcessPowerPlanBinding(), cpuplace::SystemModuleLoader());
  });
}

CPUPLACE_API CpuSetConflictInfoArray* OstrelQueryCpuSetConflictsByMask(uint32_t processId, uint64_t mask) {
  return CallRecord([&] { return cpuplace::QueryCpuSetConflictsByMask(processId, mask); });
}

CPUPLACE_API AffinityConflictReport* OstrelCheckAffinityConflicts(uint32_t processId) {
  return CallRecord([&] { return cpuplace::CheckAffinityConflicts(processId); });
}

CPUPLACE_API ResetAllMasksResult* OstrelResetAllAffinityMasks(uint32_t processId) {
  return CallRecord([&] { return cpuplace::ResetAllAffinityMasks(processId); });
}

CPUPLACE_API uint32_t OstrelBindAllThreadsToCpuSet(uint32_t processId, uint64_t mask) {
  return CallStatus([&] { return cpuplace::BindAllThreadsToCpuSet(processId, mask); });
}

CPUPLACE_API ThreadInfoArray* OstrelQueryProcessThreads(uint32_t processId) {
  return CallRecord([&] {
    return cpuplace::QueryProcessThreads(cpuplace::ProcessThreadInventory(), cpuplace::SystemModuleLookup(), processId);
  });
}

CPUPLACE_API uint32_t Init(double threshold) {
  return CallStatus([&] { return cpuplace::InitUsageSampler(cpuplace::ProcessUsageSampler(), threshold); });
}

CPUPLACE_API UsageExAllResult* GetUsageExAll(void) {
  return CallRecord([] { return cpuplace::GetUsageExAll(cpuplace::ProcessUsageSampler()); });
}

CPUPLACE_API void FreeUsageExAll(UsageExAllResult* result) { cpuplace::FreeUsageExAll(result); }

}  // extern "C"
