#pragma once
// The system-wide CPU usage snapshot behind Init and GetUsageExAll: each
// sample reads the process snapshot and keeps, per process, the CPU time at
// the previous sample, so a report covers the interval between two samples.
// No lock: the host drives both exports from one thread.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpuplace.h"

namespace cpuplace {

inline constexpr std::uint32_t kUsageAccessRights = 0x0200;  // set information

struct ProcessUsageEntry {
  std::uint32_t processId = 0;  // 0 until the first update
  std::int64_t lastCpuTime = 0;
  std::int64_t delta = 0;  // CPU time used between the two last updates
  std::uint32_t accessError = 0;
  bool accessChecked = false;
  bool seen = false;  // updated by the most recent sample
  bool excluded = false;
  std::wstring name;  // captured once
};

struct UsageReportRow {
  double usage;
  std::uint32_t processId;
  std::uint32_t accessError;
};

struct UsageSamplerState {
  double threshold = 0.0;
  std::vector<unsigned char> snapshot;  // grows, never shrinks
  std::unordered_map<std::uint32_t, ProcessUsageEntry> entries;
  std::int64_t totalDelta = 0;  // all processes, idle included, in the last sample
  std::int64_t idleDelta = 0;
  std::vector<UsageReportRow> report;
};

// The process-wide sampler behind the exports.
UsageSamplerState& ProcessUsageSampler();

// True when a process of this name is left out of the usage list: "Idle" or
// "System" exactly, or a name of 7 or more characters containing "svchost".
bool IsExcludedProcessName(const std::wstring& name);

// Returns 0 after a sample; 127 when NtQuerySystemInformation is unbound, or
// the failing NTSTATUS (the state is then unchanged).
std::uint32_t SampleProcessUsage(UsageSamplerState& state);

// Stores the threshold and returns SampleProcessUsage.
std::uint32_t InitUsageSampler(UsageSamplerState& state, double threshold);

// Samples and returns the report, or null with last error as GetUsageExAll
// documents; a working list that cannot grow counts as out of memory too.
UsageExAllResult* GetUsageExAll(UsageSamplerState& state);

// Frees the five arrays (not the names) and the result; null does nothing.
void FreeUsageExAll(UsageExAllResult* result) noexcept;

}  // namespace cpuplace
