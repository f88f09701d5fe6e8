#pragma once
// Crafted processor-information buffers: the records a machine would report,
// written byte for byte in the 64-bit layout, so tests describe a machine as
// data ("two groups of four cores with two threads each").
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "topology/processor_records.h"

namespace memprobe::testing {

inline constexpr std::uint32_t kUnified = 0, kInstruction = 1, kData = 2;

class CraftedRecords {
 public:
  // A processor-core record with one group mask per entry.
  CraftedRecords& Core(const std::vector<GroupMask>& masks) {
    const std::size_t at = Begin(kRelationProcessorCore, kCoreGroupMasksOffset + masks.size() * kGroupAffinityBytes);
    Put<std::uint16_t>(at + kCoreGroupCountOffset, static_cast<std::uint16_t>(masks.size()));
    PutMasks(at + kCoreGroupMasksOffset, masks);
    return *this;
  }

  // A cache record in the older layout (group count reserved, one mask).
  CraftedRecords& Cache(std::uint8_t level, std::uint32_t type, std::uint32_t sizeBytes, GroupMask sharedBy = {1, 0},
                        std::uint16_t lineSize = 64) {
    const std::size_t at = Begin(kRelationCache, kCacheGroupMasksOffset + kGroupAffinityBytes);
    Put<std::uint8_t>(at + kCacheLevelOffset, level);
    Put<std::uint16_t>(at + kCacheLineSizeOffset, lineSize);
    Put<std::uint32_t>(at + kCacheSizeOffset, sizeBytes);
    Put<std::uint32_t>(at + kCacheTypeOffset, type);
    PutMasks(at + kCacheGroupMasksOffset, {sharedBy});
    return *this;
  }

  // A record of another relationship (package, NUMA node, group) of `size` bytes.
  CraftedRecords& Other(std::uint32_t relationship, std::uint32_t size) {
    Begin(relationship, size);
    return *this;
  }

  // A damaged record: its size field says `sizeField`, `actualBytes` follow.
  CraftedRecords& Damaged(std::uint32_t sizeField, std::size_t actualBytes) {
    const std::size_t at = Begin(kRelationCache, actualBytes < kRecordHeaderBytes ? kRecordHeaderBytes : actualBytes);
    Put<std::uint32_t>(at + 4, sizeField);
    if (actualBytes < kRecordHeaderBytes) bytes_.resize(at + actualBytes);
    return *this;
  }

  // `groups` groups of `coresPerGroup` cores with `threadsPerCore` hardware
  // threads each, every core with 32 KiB L1 data and instruction caches and
  // a 512 KiB L2, one 32 MiB L3 per group.
  static CraftedRecords Machine(int groups, int coresPerGroup, int threadsPerCore) {
    CraftedRecords r;
    for (int g = 0; g < groups; ++g) {
      const auto group = static_cast<std::uint16_t>(g);
      std::uint64_t all = 0;
      for (int c = 0; c < coresPerGroup; ++c) {
        const std::uint64_t threads = ((std::uint64_t{1} << threadsPerCore) - 1) << (c * threadsPerCore);
        all |= threads;
        r.Core({{threads, group}});
        r.Cache(1, kData, 32768, {threads, group}).Cache(1, kInstruction, 32768, {threads, group});
        r.Cache(2, kUnified, 524288, {threads, group});
      }
      r.Cache(3, kUnified, 33554432, {all, group});
    }
    return r;
  }

  const std::vector<std::byte>& bytes() const { return bytes_; }
  std::vector<ProcessorRecord> Walk() const { return WalkProcessorRecords(bytes_.data(), bytes_.size()); }

 private:
  std::size_t Begin(std::uint32_t relationship, std::size_t size) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + size);
    Put<std::uint32_t>(at, relationship);
    Put<std::uint32_t>(at + 4, static_cast<std::uint32_t>(size));
    return at;
  }
  void PutMasks(std::size_t at, const std::vector<GroupMask>& masks) {
    for (const GroupMask& m : masks) {
      Put<std::uint64_t>(at, m.mask);
      Put<std::uint16_t>(at + 8, m.group);
      at += kGroupAffinityBytes;
    }
  }
  template <typename T>
  void Put(std::size_t at, T value) {
    std::memcpy(bytes_.data() + at, &value, sizeof value);
  }

  std::vector<std::byte> bytes_;
};

}  // namespace memprobe::testing
