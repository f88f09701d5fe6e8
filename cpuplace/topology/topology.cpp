#include "topology/topology.h"

#include <algorithm>
#include <cstring>

namespace cpuplace {

bool BuildTopologyFromRecords(std::span<const CpuSetRecord> records, CpuSetTopology& topology) {
  topology = CpuSetTopology{};
  std::vector<CpuSetRecord> sets;
  for (const CpuSetRecord& r : records) {
    if (r.Type == kCpuSetInformationType) sets.push_back(r);
  }
  if (sets.empty()) return false;
  // No two records share a group and logical processor, so stability is moot.
  std::sort(sets.begin(), sets.end(), [](const CpuSetRecord& a, const CpuSetRecord& b) {
    if (a.Group != b.Group) return a.Group < b.Group;
    return a.LogicalProcessorIndex < b.LogicalProcessorIndex;
  });
  topology.ids.reserve(sets.size());
  topology.indexOf.reserve(sets.size());
  for (std::size_t i = 0; i < sets.size(); ++i) {
    topology.ids.push_back(sets[i].Id);
    topology.indexOf.emplace(sets[i].Id, static_cast<std::uint32_t>(i));
    if (i < 64) topology.firstIndexesMask |= std::uint64_t{1} << i;
  }
  return true;
}

std::vector<std::uint32_t> IndexMaskToCpuSetIds(const CpuSetTopology& topology, const std::uint64_t* words,
                                                std::uint32_t wordCount) {
  std::vector<std::uint32_t> ids;
  const std::size_t n = topology.ids.size();
  for (std::uint32_t k = 0; k < wordCount; ++k) {
    for (std::uint64_t bits = words[k]; bits != 0; bits &= bits - 1) {
      const std::size_t index = std::size_t{k} * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
      if (index < n) ids.push_back(topology.ids[index]);
    }
  }
  return ids;
}

void TopologyIdsToIndexMask(const CpuSetTopology& topology, const std::uint32_t* ids, std::uint32_t idCount,
                            std::uint64_t* words, std::uint32_t wordCount) {
  std::fill(words, words + wordCount, std::uint64_t{0});
  for (std::uint32_t k = 0; k < idCount; ++k) {
    const auto found = topology.indexOf.find(ids[k]);
    if (found == topology.indexOf.end()) continue;
    const std::uint32_t index = found->second;
    if (index / 64 < wordCount) words[index / 64] |= std::uint64_t{1} << (index % 64);
  }
}

std::vector<CpuSetRecord> CpuSetRecordsIn(const void* bytes, std::size_t length, std::size_t minimumLeft) {
  std::vector<CpuSetRecord> records;
  const auto* base = static_cast<const unsigned char*>(bytes);
  constexpr std::size_t kHeaderBytes = kCpuSetRecordHeaderBytes;
  static_assert(kHeaderBytes == offsetof(CpuSetRecord, Id));
  const std::size_t least = std::max(minimumLeft, kHeaderBytes);
  std::size_t offset = 0;
  while (base != nullptr && length - offset >= least) {
    CpuSetRecord r{};
    std::memcpy(&r, base + offset, kHeaderBytes);
    if (r.Size < kHeaderBytes || r.Size > length - offset) break;
    if (r.Type == kCpuSetInformationType) {
      if (r.Size < kCpuSetFlagsEnd) break;
      std::memcpy(&r, base + offset, std::min<std::size_t>(r.Size, sizeof r));
      records.push_back(r);
    }
    offset += r.Size;
  }
  return records;
}

bool AnyAllocatedElsewhere(const void* bytes, std::size_t length, const std::unordered_set<std::uint32_t>& ids) {
  for (const CpuSetRecord& r : CpuSetRecordsIn(bytes, length)) {
    const bool elsewhere = (r.AllFlags & kCpuSetAllocated) != 0 && (r.AllFlags & kCpuSetAllocatedToTargetProcess) == 0;
    if (elsewhere && ids.count(r.Id) != 0) return true;
  }
  return false;
}

}  // namespace cpuplace
