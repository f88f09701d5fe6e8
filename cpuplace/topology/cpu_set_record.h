#pragma once
// The system's 32-byte CPU-set record as plain data, so the ordering and mask
// logic builds and is tested on any host. Its layout is the platform's
// SYSTEM_CPU_SET_INFORMATION (win_declarations.h checks the two agree).
#include <cstddef>
#include <cstdint>

namespace cpuplace {

inline constexpr std::uint32_t kCpuSetRecordBytes = 32;
inline constexpr std::uint32_t kCpuSetInformationType = 0;

// Bits of AllFlags.
inline constexpr std::uint8_t kCpuSetParked = 0x01;
inline constexpr std::uint8_t kCpuSetAllocated = 0x02;
inline constexpr std::uint8_t kCpuSetAllocatedToTargetProcess = 0x04;

struct CpuSetRecord {
  std::uint32_t Size;
  std::uint32_t Type;
  std::uint32_t Id;
  std::uint16_t Group;
  std::uint8_t LogicalProcessorIndex;
  std::uint8_t CoreIndex;
  std::uint8_t LastLevelCacheIndex;
  std::uint8_t NumaNodeIndex;
  std::uint8_t EfficiencyClass;
  std::uint8_t AllFlags;
  std::uint32_t Reserved;
  std::uint64_t AllocationTag;
};

static_assert(sizeof(CpuSetRecord) == kCpuSetRecordBytes);
static_assert(offsetof(CpuSetRecord, Id) == 8);
static_assert(offsetof(CpuSetRecord, Group) == 12);
static_assert(offsetof(CpuSetRecord, LogicalProcessorIndex) == 14);
static_assert(offsetof(CpuSetRecord, LastLevelCacheIndex) == 16);
static_assert(offsetof(CpuSetRecord, NumaNodeIndex) == 17);
static_assert(offsetof(CpuSetRecord, EfficiencyClass) == 18);
static_assert(offsetof(CpuSetRecord, AllFlags) == 19);
static_assert(offsetof(CpuSetRecord, AllocationTag) == 24);

// Bytes a record of type 0 must cover for its Type, Id and AllFlags to be read.
inline constexpr std::uint32_t kCpuSetFlagsEnd = offsetof(CpuSetRecord, AllFlags) + 1;

}  // namespace cpuplace
