#pragma once
// Why a process might not run where it was told to: the CPU sets as it sees
// them, and a count of threads whose placement does not fit the process's own
// settings. Read-only; each function is the export of the same name without
// the prefix.
#include <cstdint>

#include "cpuplace.h"

namespace cpuplace {

inline constexpr std::uint32_t kConflictProcessRights = 0x1000;  // query limited
inline constexpr std::uint32_t kConflictThreadRights = 0x0800;   // query limited

// Returns the CPU sets read for the process, in the system's order (mask 0:
// all; else group-0 sets whose logical-processor bit is set), with last error
// 0; or null with last error 120 (unbound), 14 (allocation) or what the
// failing open or read left.
CpuSetConflictInfoArray* QueryCpuSetConflictsByMask(std::uint32_t processId, std::uint64_t mask);

// Returns the report, or null with last error 14 (allocation) or what the
// failing topology read, open, mask read or thread snapshot left. A thread
// that cannot be opened or read is only counted in ThreadCount.
AffinityConflictReport* CheckAffinityConflicts(std::uint32_t processId);

}  // namespace cpuplace
