#include "topology/system_cpu_sets.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "frame/entry_points.h"
#include "frame/status.h"

namespace cpuplace {

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

CpuSetRecord* CpuSetRecordList::Resize(std::size_t count) {
  CpuSetRecord* data = inline_.data();
  if (!heap_.empty() || count > inline_.size()) {
    if (heap_.empty()) heap_.assign(inline_.begin(), inline_.begin() + static_cast<std::ptrdiff_t>(size_));
    if (heap_.size() < count) heap_.resize(count);
    data = heap_.data();
  }
  if (count > size_) std::fill(data + size_, data + count, CpuSetRecord{});
  size_ = count;
  return data;
}

bool ReadSystemCpuSets(CpuSetRecordList& records) {
  records.Clear();
  const auto read = entryPoints.getSystemCpuSetInformation;
  if (read == nullptr) return false;
  ULONG length = 0;
  read(nullptr, 0, &length, nullptr, 0);
  if (length == 0) length = 2048;
  // The records themselves are the zero-filled buffer (rounded up to whole
  // records), so the system writes them in place with their own alignment.
  auto wholeRecords = [](ULONG bytes) { return (std::size_t{bytes} + kCpuSetRecordBytes - 1) / kCpuSetRecordBytes; };
  auto* buffer = reinterpret_cast<PSYSTEM_CPU_SET_INFORMATION>(records.Resize(wholeRecords(length)));
  ULONG returned = 0;
  if (!read(buffer, length, &returned, nullptr, 0)) {
    if (GetLastError() != kInsufficientBuffer) {
      records.Clear();
      return false;
    }
    if (returned > length) {
      length = returned;
      buffer = reinterpret_cast<PSYSTEM_CPU_SET_INFORMATION>(records.Resize(wholeRecords(length)));
    }
    returned = 0;
    if (!read(buffer, length, &returned, nullptr, 0)) {
      records.Clear();
      return false;
    }
  }
  // A length beyond the buffer would be a system fault; never read past it.
  records.Resize(std::min(returned, length) / kCpuSetRecordBytes);
  return true;
}

bool BuildCpuSetTopology(CpuSetTopology& topology) {
  CpuSetRecordList records;
  if (!ReadSystemCpuSets(records)) return false;
  return BuildTopologyFromRecords(records.records(), topology);
}

void CpuSetIdsToIndexMask(const std::uint32_t* ids, std::uint32_t idCount, std::uint64_t* words,
                          std::uint32_t wordCount) {
  std::fill(words, words + wordCount, std::uint64_t{0});
  CpuSetTopology topology;
  if (!BuildCpuSetTopology(topology)) return;
  TopologyIdsToIndexMask(topology, ids, idCount, words, wordCount);
}

CpuSetInfoArray* QuerySystemCpuSets() {
  std::unique_ptr<CpuSetInfoArray, FreeDeleter> result(
      static_cast<CpuSetInfoArray*>(std::calloc(1, sizeof(CpuSetInfoArray))));
  if (!result) {
    SetLastError(kOutOfMemory);
    return nullptr;
  }
  CpuSetRecordList records;
  if (!ReadSystemCpuSets(records)) {
    const DWORD error = GetLastError();
    result.reset();
    SetLastError(error);
    return nullptr;
  }
  std::uint32_t count = 0;
  for (const CpuSetRecord& r : records.records()) count += r.Type == kCpuSetInformationType ? 1u : 0u;
  if (count > 0) {
    auto* items = static_cast<CpuSetInfo*>(std::calloc(count, sizeof(CpuSetInfo)));
    if (items == nullptr) {
      result.reset();
      SetLastError(kOutOfMemory);
      return nullptr;
    }
    std::uint32_t k = 0;
    for (const CpuSetRecord& r : records.records()) {
      if (r.Type != kCpuSetInformationType) continue;
      items[k++] = CpuSetInfo{r.Id, r.EfficiencyClass, r.NumaNodeIndex, r.LogicalProcessorIndex, 0};
    }
    result->Items = items;
    result->Count = count;
  }
  return result.release();
}

}  // namespace cpuplace
