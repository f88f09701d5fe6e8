#include "topology/system_cpu_sets.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "frame/entry_points.h"
#include "frame/status.h"

namespace cpuplace {

namespace {

// A zero-filled byte buffer with the alignment of the records written into it.
class RecordBuffer {
 public:
  explicit RecordBuffer(ULONG bytes) : words_((std::size_t{bytes} + 7) / 8, 0), bytes_(bytes) {}
  void Grow(ULONG bytes) {
    if (bytes <= bytes_) return;
    words_.resize((std::size_t{bytes} + 7) / 8, 0);
    bytes_ = bytes;
  }
  PSYSTEM_CPU_SET_INFORMATION data() { return reinterpret_cast<PSYSTEM_CPU_SET_INFORMATION>(words_.data()); }
  ULONG bytes() const { return bytes_; }

 private:
  std::vector<std::uint64_t> words_;
  ULONG bytes_;
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

bool ReadSystemCpuSets(std::vector<CpuSetRecord>& records) {
  records.clear();
  const auto read = entryPoints.getSystemCpuSetInformation;
  if (read == nullptr) return false;
  ULONG length = 0;
  read(nullptr, 0, &length, nullptr, 0);
  if (length == 0) length = 2048;
  RecordBuffer buffer(length);
  ULONG returned = 0;
  if (!read(buffer.data(), buffer.bytes(), &returned, nullptr, 0)) {
    if (GetLastError() != kInsufficientBuffer) return false;
    buffer.Grow(returned);
    returned = 0;
    if (!read(buffer.data(), buffer.bytes(), &returned, nullptr, 0)) return false;
  }
  // A length beyond the buffer would be a system fault; never read past it.
  records = RecordsFromBytes(buffer.data(), std::min(returned, buffer.bytes()));
  return true;
}

bool BuildCpuSetTopology(CpuSetTopology& topology) {
  std::vector<CpuSetRecord> records;
  if (!ReadSystemCpuSets(records)) return false;
  return BuildTopologyFromRecords(records, topology);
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
  std::vector<CpuSetRecord> records;
  if (!ReadSystemCpuSets(records)) {
    const DWORD error = GetLastError();
    result.reset();
    SetLastError(error);
    return nullptr;
  }
  std::uint32_t count = 0;
  for (const CpuSetRecord& r : records) count += r.Type == kCpuSetInformationType ? 1u : 0u;
  if (count > 0) {
    auto* items = static_cast<CpuSetInfo*>(std::calloc(count, sizeof(CpuSetInfo)));
    if (items == nullptr) {
      result.reset();
      SetLastError(kOutOfMemory);
      return nullptr;
    }
    std::uint32_t k = 0;
    for (const CpuSetRecord& r : records) {
      if (r.Type != kCpuSetInformationType) continue;
      items[k++] = CpuSetInfo{r.Id, r.EfficiencyClass, r.NumaNodeIndex, r.LogicalProcessorIndex, 0};
    }
    result->Items = items;
    result->Count = count;
  }
  return result.release();
}

}  // namespace cpuplace
