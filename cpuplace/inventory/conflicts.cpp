#include "inventory/conflicts.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "frame/entry_points.h"
#include "frame/free_records.h"
#include "frame/status.h"
#include "placement/thread_walk.h"
#include "scoped_handle.h"
#include "topology/system_cpu_sets.h"

namespace cpuplace {

using win::ScopedHandle;

namespace {

struct FreeCounted {
  void operator()(void* p) const { FreeCountedArray(p); }
};
struct FreeFlat {
  void operator()(void* p) const { FreeFlatRecord(p); }
};

// Frees what `owner` holds and returns null, keeping the last error that the
// failing call left.
template <typename Owner>
std::nullptr_t Fail(Owner& owner) {
  const DWORD error = GetLastError();
  owner.reset();
  SetLastError(error);
  return nullptr;
}

CpuSetConflictInfo ConflictInfo(const CpuSetRecord& r) {
  const bool allocated = (r.AllFlags & kCpuSetAllocated) != 0;
  const bool toTarget = (r.AllFlags & kCpuSetAllocatedToTargetProcess) != 0;
  return CpuSetConflictInfo{r.Id,
                            r.LogicalProcessorIndex,
                            r.LastLevelCacheIndex,
                            r.NumaNodeIndex,
                            static_cast<std::uint8_t>((r.AllFlags & kCpuSetParked) != 0),
                            static_cast<std::uint8_t>(allocated),
                            static_cast<std::uint8_t>(toTarget),
                            static_cast<std::uint8_t>(allocated && !toTarget),
                            0};
}

// One word of the index mask of a process's or thread's CPU-set list, read
// with a sizing call whose result is not checked and one read; false when the
// list is empty or the read fails.
template <typename Getter>
bool ReadListAsWord(Getter get, HANDLE object, std::uint64_t& word) {
  ULONG count = 0;
  get(object, nullptr, 0, &count);
  if (count == 0) return false;
  std::vector<std::uint32_t> ids(count, 0);
  ULONG returned = 0;
  if (!get(object, reinterpret_cast<PULONG>(ids.data()), count, &returned)) return false;
  CpuSetIdsToIndexMask(ids.data(), std::min(returned, count), &word, 1);
  return true;
}

}  // namespace

CpuSetConflictInfoArray* QueryCpuSetConflictsByMask(std::uint32_t processId, std::uint64_t mask) {
  const auto read = entryPoints.getSystemCpuSetInformation;
  if (read == nullptr) {
    SetLastError(kCallNotImplemented);
    return nullptr;
  }
  ScopedHandle process(OpenProcess(kConflictProcessRights, FALSE, processId));
  if (!process) return nullptr;
  SetLastError(0);
  ULONG length = 0;
  if (!read(nullptr, 0, &length, process.get(), 0) && GetLastError() != kInsufficientBuffer) return nullptr;
  std::unique_ptr<CpuSetConflictInfoArray, FreeCounted> result(
      static_cast<CpuSetConflictInfoArray*>(std::calloc(1, sizeof(CpuSetConflictInfoArray))));
  if (!result) {
    SetLastError(kOutOfMemory);
    return nullptr;
  }
  if (length == 0) {
    SetLastError(0);
    return result.release();
  }
  std::vector<std::uint64_t> buffer((std::size_t{length} + 7) / 8, 0);
  ULONG returned = 0;
  while (!read(reinterpret_cast<PSYSTEM_CPU_SET_INFORMATION>(buffer.data()), length, &returned, process.get(), 0)) {
    if (GetLastError() != kInsufficientBuffer || returned <= length) return Fail(result);
    length = returned;
    buffer.assign((std::size_t{length} + 7) / 8, 0);
  }
  std::vector<CpuSetConflictInfo> entries;
  entries.reserve(64);
  // The walk goes on only while a whole 32-byte record remains, so fewer
  // bytes at the end are never read as a record, whatever their Size says.
  for (const CpuSetRecord& r : CpuSetRecordsIn(buffer.data(), std::min(returned, length), kCpuSetRecordBytes)) {
    const bool kept =
        mask == 0 || (r.Group == 0 && r.LogicalProcessorIndex < 64 && (mask >> r.LogicalProcessorIndex & 1) != 0);
    if (kept) entries.push_back(ConflictInfo(r));
  }
  if (!entries.empty()) {
    auto* items = static_cast<CpuSetConflictInfo*>(std::malloc(entries.size() * sizeof(CpuSetConflictInfo)));
    if (items == nullptr) {
      result.reset();
      SetLastError(kOutOfMemory);
      return nullptr;
    }
    std::copy(entries.begin(), entries.end(), items);
    result->Items = items;
    result->Count = static_cast<std::uint32_t>(entries.size());
  }
  SetLastError(0);
  return result.release();
}

AffinityConflictReport* CheckAffinityConflicts(std::uint32_t processId) {
  std::unique_ptr<AffinityConflictReport, FreeFlat> report(
      static_cast<AffinityConflictReport*>(std::calloc(1, sizeof(AffinityConflictReport))));
  if (!report) {
    SetLastError(kOutOfMemory);
    return nullptr;
  }
  AffinityConflictReport& r = *report;
  r.Version = 1;
  CpuSetTopology topology;
  if (!BuildCpuSetTopology(topology)) return Fail(report);
  r.SystemCpuSetMask = topology.firstIndexesMask;
  ScopedHandle process(OpenProcess(kConflictProcessRights, FALSE, processId));
  if (!process) return Fail(report);
  DWORD_PTR processMask = 0, systemMask = 0;
  if (!::GetProcessAffinityMask(process.get(), &processMask, &systemMask)) return Fail(report);
  r.ProcessAffinityMask = processMask;
  if (const auto getDefaults = entryPoints.getProcessDefaultCpuSets; getDefaults != nullptr) {
    std::uint64_t word = 0;
    if (ReadListAsWord(getDefaults, process.get(), word)) r.DefaultCpuSetMask = word;
  }
  const auto groupAffinity = entryPoints.getThreadGroupAffinity;
  const auto getSelected = entryPoints.getThreadSelectedCpuSets;
  const DWORD walk = ForEachThreadOfProcess(processId, [&](DWORD threadId) {
    ++r.ThreadCount;
    ScopedHandle thread(OpenThread(kConflictThreadRights, FALSE, threadId));
    if (!thread) return;
    GROUP_AFFINITY affinity{};
    if (groupAffinity != nullptr && groupAffinity(thread.get(), &affinity)) {
      const std::uint64_t m = affinity.Mask;
      if ((r.ProcessAffinityMask & m) != m) ++r.ThreadsAffinityOutsideProcess;
    }
    std::uint64_t s = 0;
    if (getSelected != nullptr && ReadListAsWord(getSelected, thread.get(), s)) {
      if ((s & r.ProcessAffinityMask) != s) ++r.ThreadsSelectedOutsideAffinity;
      if (r.DefaultCpuSetMask != 0 && (s & r.DefaultCpuSetMask) != s) ++r.ThreadsSelectedOutsideDefault;
    }
  });
  if (walk != 0) {
    SetLastError(walk);
    return Fail(report);
  }
  r.DefaultOutsideAffinity = r.DefaultCpuSetMask != 0 && (r.DefaultCpuSetMask & r.ProcessAffinityMask) == 0 ? 1 : 0;
  return report.release();
}

}  // namespace cpuplace
