#include "topology/processor_records.h"

#include <cstring>
#include <limits>

namespace memprobe {

namespace {

// Records are packed back to back with no alignment promise for crafted ones,
// so every field is copied out rather than dereferenced.
template <typename T>
T ReadField(const ProcessorRecord& record, std::size_t offset) {
  T value;
  std::memcpy(&value, record.bytes + offset, sizeof value);
  return value;
}

// The group masks of a record starting at `first`, at most `declared`, and
// only those that end inside the record.
std::vector<GroupMask> GroupMasksOf(const ProcessorRecord& record, std::size_t first, std::size_t declared) {
  std::vector<GroupMask> masks;
  for (std::size_t k = 0; k < declared; ++k) {
    const std::size_t at = first + k * kGroupAffinityBytes;
    if (at + kGroupAffinityBytes > record.size) break;
    masks.push_back({ReadField<std::uint64_t>(record, at), ReadField<std::uint16_t>(record, at + 8)});
  }
  return masks;
}

void AddSaturated(std::int32_t* total, std::uint32_t size) {
  const std::int64_t sum = std::int64_t{*total} + std::int64_t{size};
  *total = sum > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                          : static_cast<std::int32_t>(sum);
}

}  // namespace

std::vector<ProcessorRecord> WalkProcessorRecords(const std::byte* buffer, std::size_t length) {
  std::vector<ProcessorRecord> records;
  std::size_t pos = 0;
  while (buffer != nullptr && length - pos >= kRecordHeaderBytes) {
    std::uint32_t relationship, size;
    std::memcpy(&relationship, buffer + pos, 4);
    std::memcpy(&size, buffer + pos + 4, 4);
    if (size < kRecordHeaderBytes || size > length - pos) break;
    records.push_back({relationship, buffer + pos, size});
    pos += size;
  }
  return records;
}

std::vector<CacheRecord> CacheRecordsOf(const std::vector<ProcessorRecord>& records) {
  std::vector<CacheRecord> caches;
  for (const ProcessorRecord& r : records) {
    if (r.relationship != kRelationCache || r.size < kCacheTypeOffset + 4) continue;
    CacheRecord cache{ReadField<std::uint8_t>(r, kCacheLevelOffset),
                      ReadField<std::uint16_t>(r, kCacheLineSizeOffset),
                      ReadField<std::uint32_t>(r, kCacheSizeOffset),
                      ReadField<std::uint32_t>(r, kCacheTypeOffset),
                      {}};
    if (r.size >= kCacheGroupMasksOffset) {
      // Older systems leave the group count reserved (0) and carry one mask.
      const std::uint16_t count = ReadField<std::uint16_t>(r, kCacheGroupCountOffset);
      cache.sharedBy = GroupMasksOf(r, kCacheGroupMasksOffset, count == 0 ? 1 : count);
    }
    caches.push_back(std::move(cache));
  }
  return caches;
}

void AddCacheTotals(const std::vector<ProcessorRecord>& records, std::int32_t* l1, std::int32_t* l2, std::int32_t* l3) {
  for (const ProcessorRecord& r : records) {
    if (r.relationship != kRelationCache || r.size < kCacheSizeOffset + 4) continue;
    const std::uint8_t level = ReadField<std::uint8_t>(r, kCacheLevelOffset);
    const std::uint32_t size = ReadField<std::uint32_t>(r, kCacheSizeOffset);
    if (level == 1) AddSaturated(l1, size);
    if (level == 2) AddSaturated(l2, size);
    if (level == 3) AddSaturated(l3, size);
  }
}

std::vector<CoreProcessor> CoreProcessorsOf(const std::vector<ProcessorRecord>& records) {
  std::vector<CoreProcessor> cores;
  for (const ProcessorRecord& r : records) {
    if (r.relationship != kRelationProcessorCore || r.size < kCoreGroupMasksOffset) continue;
    const std::uint16_t count = ReadField<std::uint16_t>(r, kCoreGroupCountOffset);
    for (const GroupMask& g : GroupMasksOf(r, kCoreGroupMasksOffset, count)) {
      if (g.mask == 0) continue;
      const auto bit = static_cast<std::uint8_t>(__builtin_ctzll(g.mask));
      cores.push_back({bit, g.group, bit, 0});
    }
  }
  return cores;
}

}  // namespace memprobe
