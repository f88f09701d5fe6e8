#pragma once
// Text forms of status codes, thread inventories and usage snapshots for the
// command-line tools. Plain values in, text out (UTF-8).
#include <cstdint>
#include <string>
#include <vector>

namespace cpuplace {

// "0 (ERROR_SUCCESS)", "87 (ERROR_INVALID_PARAMETER)", "0xC0000022 (NTSTATUS)"
// for a value with the error severity bits, "4242 (error)" for an unknown code.
std::string StatusText(std::uint32_t code);

struct ThreadRow {
  std::uint32_t threadId;
  std::uint8_t flags;  // CPUPLACE_THREAD_* of cpuplace.h
  std::uint64_t userTime;
  std::uint64_t kernelTime;
  std::uint64_t cpuTimeDelta;
  double cpuUsagePercent;
  std::uint16_t affinityGroup;
  std::uint64_t groupAffinityMask;
  std::uint64_t selectedCpuSetMask;
  std::uint16_t idealGroup;
  std::uint8_t idealNumber;
  std::string description;
};

// A header line and one aligned line per row, each ending in '\n'. Times are
// shown in milliseconds (100-ns units / 10^4); the flags column holds M for
// the main thread and * for the busiest.
std::string FormatThreadTable(const std::vector<ThreadRow>& rows);

struct UsageRow {
  std::uint32_t processId;
  double usagePercent;
  std::uint32_t accessError;
  std::string name;
};

// "total CPU NN.N%" and a table of the rows as given, each line ending '\n';
// an access error other than 0 is shown with StatusText.
std::string FormatUsageTable(double totalPercent, const std::vector<UsageRow>& rows);

}  // namespace cpuplace
