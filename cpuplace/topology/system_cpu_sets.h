#pragma once
// The system CPU-set list read through the entry-point table, and what is
// built from it on every call that needs it (nothing is cached).
#include <cstdint>
#include <vector>

#include "cpuplace.h"
#include "topology/topology.h"

namespace cpuplace {

// Returns true with the system-wide records (every type) in `records`; false
// when the entry point is not bound or the list cannot be read (last error
// as the failing call left it). Throws std::bad_alloc when the buffer cannot
// be allocated.
bool ReadSystemCpuSets(std::vector<CpuSetRecord>& records);

// Returns true with the ordered topology; false when the list cannot be read
// or holds no CPU sets. Throws std::bad_alloc like ReadSystemCpuSets.
bool BuildCpuSetTopology(CpuSetTopology& topology);

// Writes `wordCount` words: zero, then the index bits of the listed IDs; all
// zero, without an error, when the topology cannot be built.
void CpuSetIdsToIndexMask(const std::uint32_t* ids, std::uint32_t idCount, std::uint64_t* words,
                          std::uint32_t wordCount);

// The OstrelQuerySystemCpuSets record, or null with last error 14 (record or
// entries not allocated) or the system call's error. Throws std::bad_alloc
// for a working buffer, having released the record.
CpuSetInfoArray* QuerySystemCpuSets();

}  // namespace cpuplace
