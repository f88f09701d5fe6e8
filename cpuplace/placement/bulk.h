#pragma once
// Acting on a process and all of its threads at once: undo every placement
// restriction, or give every thread one CPU-set selection.
#include <cstdint>

#include "cpuplace.h"

namespace cpuplace {

inline constexpr std::uint32_t kResetProcessRights = 0x1200;  // query limited | set information
// Set limited | set information | query limited: the affinity setter needs a
// query right as well, so a handle without one fails on every thread.
inline constexpr std::uint32_t kResetThreadRights = 0x0C20;
inline constexpr std::uint32_t kBindThreadRights = 0x0C00;  // query limited | set limited

// Returns the record (null with last error 14 only when it cannot be
// allocated). The process gets the system affinity mask and no default CPU
// sets, each of its threads the system mask and no selected CPU sets. An
// open, mask read or mask set of the process that fails stops it with that
// code in LastError; the default-set clear, the snapshot and every thread
// failure are recorded (FailureCount: up to 2 per thread) and it goes on.
ResetAllMasksResult* ResetAllAffinityMasks(std::uint32_t processId);

// Returns 120 when SetThreadSelectedCpuSets is unbound; for a non-zero mask
// whose CPU-set list cannot be read, the reading call's error (31 when it
// left none) with no thread touched; the snapshot error; else the code of the
// last thread that could not be opened or set, or 0. Every thread of the
// process gets the CPU sets of the one-word index mask; mask 0 or bits only
// beyond the last CPU set clear the selections.
std::uint32_t BindAllThreadsToCpuSet(std::uint32_t processId, std::uint64_t mask);

}  // namespace cpuplace
