#pragma once
// CPU-set ordering and the translation between CPU-set IDs and index masks.
// Bit i of an index mask (bit i % 64 of word i / 64) is the i-th CPU set of the
// system list ordered by group, then by logical processor within the group.
// Plain data only; the Windows side reads the records (system_cpu_sets.h).
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "topology/cpu_set_record.h"

namespace cpuplace {

struct CpuSetTopology {
  std::vector<std::uint32_t> ids;                            // CPU-set IDs in index order
  std::unordered_map<std::uint32_t, std::uint32_t> indexOf;  // ID -> index; first index wins
  std::uint64_t firstIndexesMask = 0;                        // bit i for every index i < min(n, 64)
};

// Returns true and fills `topology` from the records of type 0, ordered by
// group and logical processor; returns false (topology empty) when there are
// none. Throws std::bad_alloc when the lists cannot grow.
bool BuildTopologyFromRecords(std::span<const CpuSetRecord> records, CpuSetTopology& topology);

// Returns the IDs of the set bits of `words` (W words) in ascending index
// order; bits at index n or above are skipped.
std::vector<std::uint32_t> IndexMaskToCpuSetIds(const CpuSetTopology& topology, const std::uint64_t* words,
                                                std::uint32_t wordCount);

// Writes `wordCount` words: all zero, then the index bit of every ID that the
// topology lists and whose index fits the words. Unknown IDs are ignored.
void TopologyIdsToIndexMask(const CpuSetTopology& topology, const std::uint32_t* ids, std::uint32_t idCount,
                            std::uint64_t* words, std::uint32_t wordCount);

// The bytes a record's Size and Type take: the least the walk reads.
inline constexpr std::size_t kCpuSetRecordHeaderBytes = 8;

// The CPU-set records (type 0) of a buffer the system filled, in buffer
// order, each copied out with the bytes its Size covers (at most 32; the rest
// zero). The walk advances by each record's own Size while at least
// `minimumLeft` bytes remain before `length` (a header by default; the
// conflict listing asks for a whole 32-byte record), and ends at a Size of 0,
// at a Size too small for the fields read (8 bytes for any record, through
// AllFlags for a CPU-set record), or at a record running past `length`. The
// one reader of such buffers for the library, probe and the tests.
std::vector<CpuSetRecord> CpuSetRecordsIn(const void* bytes, std::size_t length,
                                          std::size_t minimumLeft = kCpuSetRecordHeaderBytes);

// Returns true when a record of type 0 in the buffer (read by
// CpuSetRecordsIn's rules) names one of `ids` and is allocated to a process
// other than the one the buffer was read for.
bool AnyAllocatedElsewhere(const void* bytes, std::size_t length, const std::unordered_set<std::uint32_t>& ids);

}  // namespace cpuplace
