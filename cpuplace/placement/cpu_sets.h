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

// Returns 0 once the process default CPU sets are exactly the valid bits of
// the mask (none for null, count 0 or all-zero words); 87 when a non-empty
// mask has no valid bit; kCpuSetConflict (nothing changed); 31 when the CPU
// sets cannot be read and the system left no code; 120 when unbound.
std::uint32_t SetProcessDefaultCpuSetsByMask(std::uint32_t processId, const std::uint64_t* masks,
                                             std::uint32_t maskCount);

// Returns 0 with the default CPU sets as index bits in the caller's words
// (all zero when there are none), retrying while the list grows; 120 when
// unbound, 87 for no words; the words are all zero after any later failure.
std::uint32_t GetProcessDefaultCpuSetsMask(std::uint32_t processId, std::uint64_t* masks, std::uint32_t maskCount);

// Returns 0 once the thread's selection is the mask's CPU sets; bits beyond
// the list, or a list that cannot be read, clear the selection. 120 when
// unbound; never 87 and no conflict check.
std::uint32_t SetThreadSelectedCpuSetsByMask(std::uint32_t threadId, const std::uint64_t* masks,
                                             std::uint32_t maskCount);

// Returns 0 with the selected CPU sets as index bits (all zero when none);
// one sized read only, so a list that grows in between gives 122. 120 when
// unbound, 87 for no words; the words are all zero after any later failure.
std::uint32_t GetThreadSelectedCpuSetsMask(std::uint32_t threadId, std::uint64_t* masks, std::uint32_t maskCount);

}  // namespace cpuplace
