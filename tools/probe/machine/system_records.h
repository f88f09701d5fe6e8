#pragma once
// The system's processor and CPU-set records, read as the libraries read
// them: probe shows them beside what the exports report.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cpuplace.h"
#include "topology/cpu_set_text.h"
#include "topology/processor_records.h"

namespace probe {

// The system's processor-information records of one relationship, as bytes,
// read by memprobe's own query (cut to the buffer it filled); empty when the
// query fails.
std::vector<std::byte> QuerySystemProcessorRecords(std::uint32_t relationship);

// The cores as memprobe will find them, read the same way.
std::vector<memprobe::CoreProcessor> SystemCores();

// Core numbers for the axes of a matrix of `count` cores ("3", or "1:3" in
// group 1); plain indices when `cores` holds another number of cores.
std::vector<std::string> CoreLabels(const std::vector<memprobe::CoreProcessor>& cores, std::int32_t count);

// The labels of the core-to-core matrix's `count` cores, from SystemCores().
std::vector<std::string> SystemCoreLabels(std::int32_t count);

// The CPU-set list through cpuplace's two exports, ordered and indexed by
// group, then logical processor; group, cache and flags come from the
// platform's records. Raises std::runtime_error when the query fails.
std::vector<cpuplace::CpuSetRow> ListCpuSetRows(decltype(OstrelQuerySystemCpuSets)* query,
                                                decltype(OstrelFreeCpuSetInfoArray)* release);

}  // namespace probe
