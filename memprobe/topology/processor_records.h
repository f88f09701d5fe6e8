#pragma once
// The variable-length records that the system's processor-information call
// fills, read from a plain byte buffer so that crafted machines are data and
// the reading is portable. Offsets are those of the 64-bit Windows layout.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace memprobe {

inline constexpr std::uint32_t kRelationProcessorCore = 0;
inline constexpr std::uint32_t kRelationCache = 2;
inline constexpr std::uint32_t kRelationAll = 0xFFFF;

// Byte layout of one record: relationship and size, then the relationship's body.
inline constexpr std::size_t kRecordHeaderBytes = 8;
inline constexpr std::size_t kGroupAffinityBytes = 16;  // mask (8), group (2), reserved (6)
inline constexpr std::size_t kCoreGroupCountOffset = 30;
inline constexpr std::size_t kCoreGroupMasksOffset = 32;
inline constexpr std::size_t kCacheLevelOffset = 8;
inline constexpr std::size_t kCacheLineSizeOffset = 10;
inline constexpr std::size_t kCacheSizeOffset = 12;
inline constexpr std::size_t kCacheTypeOffset = 16;
inline constexpr std::size_t kCacheGroupCountOffset = 38;
inline constexpr std::size_t kCacheGroupMasksOffset = 40;

struct ProcessorRecord {
  std::uint32_t relationship;
  const std::byte* bytes;  // the whole record, header included
  std::size_t size;
};

// The records in buffer order. The walk stops at a record whose size is zero
// or smaller than its header, or that runs past `length`, so a damaged buffer
// yields the whole records before the damage and is never read beyond.
std::vector<ProcessorRecord> WalkProcessorRecords(const std::byte* buffer, std::size_t length);

struct GroupMask {
  std::uint64_t mask;
  std::uint16_t group;
};

struct CacheRecord {
  std::uint8_t level;
  std::uint16_t lineSize;
  std::uint32_t sizeBytes;
  std::uint32_t type;  // 0 unified, 1 instruction, 2 data, 3 trace
  std::vector<GroupMask> sharedBy;
};

// The cache records among `records`; a cache record too short for its fields
// is skipped, and only the group masks that lie inside a record are read.
std::vector<CacheRecord> CacheRecordsOf(const std::vector<ProcessorRecord>& records);

// Adds every level-1, -2 and -3 cache size into *l1, *l2 and *l3 in record
// order (so one variable passed twice gets both levels); other levels are
// ignored. A total that would pass INT32_MAX stays at INT32_MAX.
void AddCacheTotals(const std::vector<ProcessorRecord>& records, std::int32_t* l1, std::int32_t* l2, std::int32_t* l3);

// One entry per processor core: the first logical processor of each group mask.
struct CoreProcessor {
  std::uint32_t index;  // bit number of the core's first logical processor in its group mask
  std::uint16_t group;  // processor group of that logical processor
  std::uint8_t number;  // logical processor number within the group (equal to index)
  std::uint8_t reserved;
};
static_assert(sizeof(CoreProcessor) == 8);

// The core list in record order: for every processor-core record, for each of
// its group masks that lies inside the record, the lowest set bit; an empty
// mask adds nothing.
std::vector<CoreProcessor> CoreProcessorsOf(const std::vector<ProcessorRecord>& records);

}  // namespace memprobe
