#include "placement/bulk.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "frame/entry_points.h"
#include "frame/status.h"
#include "placement/thread_walk.h"
#include "scoped_handle.h"
#include "topology/system_cpu_sets.h"

namespace cpuplace {

using win::ScopedHandle;

ResetAllMasksResult* ResetAllAffinityMasks(std::uint32_t processId) {
  auto* result = static_cast<ResetAllMasksResult*>(std::calloc(1, sizeof(ResetAllMasksResult)));
  if (result == nullptr) {
    SetLastError(kOutOfMemory);
    return nullptr;
  }
  ScopedHandle process(OpenProcess(kResetProcessRights, FALSE, processId));
  if (!process) {
    result->LastError = GetLastError();
    return result;
  }
  DWORD_PTR processMask = 0, systemMask = 0;
  if (!::GetProcessAffinityMask(process.get(), &processMask, &systemMask) ||
      !SetProcessAffinityMask(process.get(), systemMask)) {
    result->LastError = GetLastError();
    return result;
  }
  if (const auto clearDefaults = entryPoints.setProcessDefaultCpuSets; clearDefaults != nullptr) {
    if (!clearDefaults(process.get(), nullptr, 0)) result->LastError = GetLastError();
  }
  const auto clearSelected = entryPoints.setThreadSelectedCpuSets;
  const DWORD walk = ForEachThreadOfProcess(processId, [&](DWORD threadId) {
    ++result->ThreadCount;
    auto fail = [&] {
      ++result->FailureCount;
      result->LastError = GetLastError();
    };
    ScopedHandle thread(OpenThread(kResetThreadRights, FALSE, threadId));
    if (!thread) return fail();
    if (SetThreadAffinityMask(thread.get(), systemMask) == 0) fail();
    if (clearSelected != nullptr && !clearSelected(thread.get(), nullptr, 0)) fail();
  });
  if (walk != 0) result->LastError = walk;
  return result;
}

std::uint32_t BindAllThreadsToCpuSet(std::uint32_t processId, std::uint64_t mask) {
  const auto setSelected = entryPoints.setThreadSelectedCpuSets;
  if (setSelected == nullptr) return kCallNotImplemented;
  std::vector<std::uint32_t> ids;
  if (mask != 0) {
    // Without the list a mask names no CPU set, and an empty list would
    // clear every selection: the opposite of a bind. Nothing is changed then.
    SetLastError(0);
    CpuSetTopology topology;
    if (!BuildCpuSetTopology(topology)) {
      const DWORD error = GetLastError();
      return error != 0 ? error : kGenFailure;
    }
    ids = IndexMaskToCpuSetIds(topology, &mask, 1);
  }
  std::uint32_t result = kOk;
  const DWORD walk = ForEachThreadOfProcess(processId, [&](DWORD threadId) {
    ScopedHandle thread(OpenThread(kBindThreadRights, FALSE, threadId));
    if (!thread) {
      result = GetLastError();
      return;
    }
    if (!setSelected(thread.get(), CpuSetIdsOrNull(ids), static_cast<ULONG>(ids.size()))) result = GetLastError();
  });
  return walk != 0 ? walk : result;
}

}  // namespace cpuplace
