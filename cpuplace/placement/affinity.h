#pragma once
// Classic affinity masks and the ideal processor, by process or thread ID.
// Each function is the export of the same name without the prefix; each
// returns 0 or a Win32 error code and closes what it opened on every path.
#include <cstdint>

namespace cpuplace {

inline constexpr std::uint32_t kProcessAffinitySetRights = 0x1200;  // query limited | set information
inline constexpr std::uint32_t kThreadAffinitySetRights = 0x0820;   // query limited | set information
inline constexpr std::uint32_t kProcessAffinityQueryRights = 0x1000;
inline constexpr std::uint32_t kThreadIdealSetRights = 0x0420;  // set limited | set information

// Returns 0 once the process mask is mask & system mask, or the whole system
// mask when that is empty; else the failing call's code.
std::uint32_t SetProcessAffinityMaskByMask(std::uint32_t processId, std::uint64_t mask);

// Returns 0 once the thread mask is `mask` (unclipped), storing the previous
// mask through previousMask when it is not null; else the failing call's code
// (previousMask untouched).
std::uint32_t SetThreadAffinityMaskByMask(std::uint32_t threadId, std::uint64_t mask, std::uint64_t* previousMask);

// Returns 0 with both masks written; 87 for a null pointer (nothing written);
// else the failing call's code with both outputs 0.
std::uint32_t GetProcessAffinityMask(std::uint32_t processId, std::uint64_t* processMask, std::uint64_t* systemMask);

// Returns 0 once the lowest set bit of mask names the ideal processor (group
// 0); 120 when the entry point is unbound, then 87 for mask 0, both before the
// open; else the failing call's code.
std::uint32_t SetThreadIdealProcessorByMask(std::uint32_t threadId, std::uint64_t mask);

}  // namespace cpuplace
