#pragma once
// Process default and thread selected CPU sets through CPU-set index masks.
// Each function is the export of the same name without the prefix; each
// returns 0 or a Win32 error code and closes what it opened on every path.
// Working buffers that cannot be allocated throw std::bad_alloc (the export
// layer turns that into 8).
#include <windows.h>

#include <cstdint>

namespace cpuplace {

inline constexpr std::uint32_t kProcessDefaultSetRights = 0x3000;  // query limited | set limited
inline constexpr std::uint32_t kProcessDefaultQueryRights = 0x1000;
inline constexpr std::uint32_t kThreadSelectedSetRights = 0x0C00;  // query limited | set limited
inline constexpr std::uint32_t kThreadSelectedQueryRights = 0x0800;

// Returns 0 when none of `ids` is allocated to a process other than `process`
// in the system's view for that process; kCpuSetConflict when one is; else
// the failing call's code. Reads through the imported GetSystemCpuSetInformation.
std::uint32_t CheckCpuSetsAllocatedElsewhere(HANDLE process, const std::uint32_t* ids, std::uint32_t count);

std::uint32_t SetProcessDefaultCpuSetsByMask(std::uint32_t processId, const std::uint64_t* masks,
                                             std::uint32_t maskCount);
std::uint32_t GetProcessDefaultCpuSetsMask(std::uint32_t processId, std::uint64_t* masks, std::uint32_t maskCount);
std::uint32_t SetThreadSelectedCpuSetsByMask(std::uint32_t threadId, const std::uint64_t* masks,
                                             std::uint32_t maskCount);
std::uint32_t GetThreadSelectedCpuSetsMask(std::uint32_t threadId, std::uint64_t* masks, std::uint32_t maskCount);

}  // namespace cpuplace
