#include "placement/cpu_sets.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "frame/entry_points.h"
#include "scoped_handle.h"
#include "frame/status.h"
#include "topology/system_cpu_sets.h"

namespace cpuplace {

using win::ScopedHandle;

std::uint32_t CheckCpuSetsAllocatedElsewhere(HANDLE process, const std::uint32_t* ids, std::uint32_t count) {
  if (ids == nullptr || count == 0) return kOk;
  const auto read = entryPoints.importedGetSystemCpuSetInformation;
  ULONG length = 0;
  if (!read(nullptr, 0, &length, process, 0)) {
    const DWORD error = GetLastError();
    if (error != kInsufficientBuffer) return error;
  }
  if (length == 0) return kOk;
  std::vector<std::uint64_t> buffer((std::size_t{length} + 7) / 8, 0);
  ULONG returned = 0;
  if (!read(reinterpret_cast<PSYSTEM_CPU_SET_INFORMATION>(buffer.data()), length, &returned, process, 0)) {
    return GetLastError();
  }
  const std::unordered_set<std::uint32_t> requested(ids, ids + count);
  return AnyAllocatedElsewhere(buffer.data(), std::min(returned, length), requested) ? kCpuSetConflict : kOk;
}

std::uint32_t SetProcessDefaultCpuSetsByMask(std::uint32_t processId, const std::uint64_t* masks,
                                             std::uint32_t maskCount) {
  const auto setDefaults = entryPoints.setProcessDefaultCpuSets;
  if (setDefaults == nullptr) return kCallNotImplemented;
  ScopedHandle process(OpenProcess(kProcessDefaultSetRights, FALSE, processId));
  if (!process) return GetLastError();
  // A successful open may leave an older code behind; only a code the read
  // itself leaves may stand for its failure.
  SetLastError(0);
  CpuSetTopology topology;
  if (!BuildCpuSetTopology(topology)) {
    const DWORD error = GetLastError();
    return error != 0 ? error : kGenFailure;
  }
  const std::size_t n = topology.ids.size();
  const auto wordCount = static_cast<std::uint32_t>(std::max<std::size_t>(1, (n + 63) / 64));
  std::vector<std::uint64_t> working(wordCount, 0);
  std::vector<std::uint32_t> ids;
  if (masks != nullptr && maskCount != 0) {
    const bool inputEmpty = std::all_of(masks, masks + maskCount, [](std::uint64_t w) { return w == 0; });
    std::copy_n(masks, std::min(wordCount, maskCount), working.begin());
    if (n % 64 != 0) working[n / 64] &= (std::uint64_t{1} << (n % 64)) - 1;
    const bool workingEmpty = std::all_of(working.begin(), working.end(), [](std::uint64_t w) { return w == 0; });
    if (!inputEmpty && workingEmpty) return kInvalidParameter;
    ids = IndexMaskToCpuSetIds(topology, working.data(), wordCount);
  }
  if (!ids.empty()) {
    const std::uint32_t code =
        CheckCpuSetsAllocatedElsewhere(process.get(), ids.data(), static_cast<std::uint32_t>(ids.size()));
    if (code != kOk) return code;
  }
  if (!setDefaults(process.get(), CpuSetIdsOrNull(ids), static_cast<ULONG>(ids.size()))) return GetLastError();
  return kOk;
}

std::uint32_t GetProcessDefaultCpuSetsMask(std::uint32_t processId, std::uint64_t* masks, std::uint32_t maskCount) {
  const auto getDefaults = entryPoints.getProcessDefaultCpuSets;
  if (getDefaults == nullptr) return kCallNotImplemented;
  if (masks == nullptr || maskCount == 0) return kInvalidParameter;
  std::fill(masks, masks + maskCount, std::uint64_t{0});
  ScopedHandle process(OpenProcess(kProcessDefaultQueryRights, FALSE, processId));
  if (!process) return GetLastError();
  ULONG required = 0;
  if (getDefaults(process.get(), nullptr, 0, &required)) return kOk;
  DWORD error = GetLastError();
  if (error != kInsufficientBuffer) return error;
  for (;;) {
    std::vector<std::uint32_t> buffer(required, 0);
    ULONG reported = 0;
    if (getDefaults(process.get(), reinterpret_cast<PULONG>(buffer.data()), required, &reported)) {
      // The count written on success; never more than the buffer holds.
      CpuSetIdsToIndexMask(buffer.data(), std::min(reported, required), masks, maskCount);
      return kOk;
    }
    error = GetLastError();
    if (error != kInsufficientBuffer || reported <= required) return error;
    required = reported;
  }
}

std::uint32_t SetThreadSelectedCpuSetsByMask(std::uint32_t threadId, const std::uint64_t* masks,
                                             std::uint32_t maskCount) {
  const auto setSelected = entryPoints.setThreadSelectedCpuSets;
  if (setSelected == nullptr) return kCallNotImplemented;
  ScopedHandle thread(OpenThread(kThreadSelectedSetRights, FALSE, threadId));
  if (!thread) return GetLastError();
  std::vector<std::uint32_t> ids;
  if (masks != nullptr && maskCount != 0) {
    CpuSetTopology topology;
    if (BuildCpuSetTopology(topology)) ids = IndexMaskToCpuSetIds(topology, masks, maskCount);
  }
  if (!setSelected(thread.get(), CpuSetIdsOrNull(ids), static_cast<ULONG>(ids.size()))) return GetLastError();
  return kOk;
}

std::uint32_t GetThreadSelectedCpuSetsMask(std::uint32_t threadId, std::uint64_t* masks, std::uint32_t maskCount) {
  const auto getSelected = entryPoints.getThreadSelectedCpuSets;
  if (getSelected == nullptr) return kCallNotImplemented;
  if (masks == nullptr || maskCount == 0) return kInvalidParameter;
  std::fill(masks, masks + maskCount, std::uint64_t{0});
  ScopedHandle thread(OpenThread(kThreadSelectedQueryRights, FALSE, threadId));
  if (!thread) return GetLastError();
  ULONG required = 0;
  getSelected(thread.get(), nullptr, 0, &required);
  if (required == 0) return kOk;
  std::vector<std::uint32_t> buffer(required, 0);
  ULONG returned = 0;
  if (!getSelected(thread.get(), reinterpret_cast<PULONG>(buffer.data()), required, &returned)) {
    return GetLastError();
  }
  CpuSetIdsToIndexMask(buffer.data(), std::min(returned, required), masks, maskCount);
  return kOk;
}

}  // namespace cpuplace
