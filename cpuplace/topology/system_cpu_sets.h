#pragma once
// The system CPU-set list read through the entry-point table, and what is
// built from it on every call that needs it (nothing is cached).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cpuplace.h"
#include "topology/topology.h"

namespace cpuplace {

// The records of one read. A machine's usual list fits inside the object, so
// most calls read the system's list without a heap block of their own.
class CpuSetRecordList {
 public:
  // Returns room for `count` records, zero-filled where the list grows;
  // throws std::bad_alloc when a larger list cannot be allocated.
  CpuSetRecord* Resize(std::size_t count);
  void Clear() { size_ = 0; }
  std::span<const CpuSetRecord> records() const { return {data(), size_}; }
  std::size_t size() const { return size_; }

 private:
  const CpuSetRecord* data() const { return heap_.empty() ? inline_.data() : heap_.data(); }
  std::array<CpuSetRecord, 64> inline_;  // zero-filled by Resize as the list grows
  std::vector<CpuSetRecord> heap_;
  std::size_t size_ = 0;
};

// Returns true with the system-wide records (every type) in `records`; false
// (records empty) when the entry point is not bound or the list cannot be read (last error
// as the failing call left it). Throws std::bad_alloc when the buffer cannot
// be allocated.
bool ReadSystemCpuSets(CpuSetRecordList& records);

// Returns true with the ordered topology; false when the list cannot be read
// or holds no CPU sets. Throws std::bad_alloc like ReadSystemCpuSets.
bool BuildCpuSetTopology(CpuSetTopology& topology);

// Writes `wordCount` words: zero, then the index bits of the listed IDs; all
// zero, without an error, when the topology cannot be built.
void CpuSetIdsToIndexMask(const std::uint32_t* ids, std::uint32_t idCount, std::uint64_t* words,
                          std::uint32_t wordCount);

// The list as the CPU-set setters take it: null for an empty list.
inline const unsigned long* CpuSetIdsOrNull(const std::vector<std::uint32_t>& ids) {
  static_assert(sizeof(unsigned long) == sizeof(std::uint32_t));
  return ids.empty() ? nullptr : reinterpret_cast<const unsigned long*>(ids.data());
}

// The OstrelQuerySystemCpuSets record, or null with last error 14 (record or
// entries not allocated) or the system call's error. Throws std::bad_alloc
// for a working buffer, having released the record.
CpuSetInfoArray* QuerySystemCpuSets();

}  // namespace cpuplace
