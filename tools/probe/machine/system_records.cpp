#include "system_records.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "topology/processor_info_win.h"
#include "topology/topology.h"
#include "win_declarations.h"

namespace probe {

namespace {

// Group, cache and flags are not part of the DLL's entries; they come from
// the platform's own records, matched by ID.
std::map<std::uint32_t, cpuplace::CpuSetRecord> PlatformRecordsById() {
  ULONG length = 0;
  GetSystemCpuSetInformation(nullptr, 0, &length, GetCurrentProcess(), 0);
  std::vector<std::uint64_t> buffer(length / 8 + 1);
  ULONG returned = 0;
  std::map<std::uint32_t, cpuplace::CpuSetRecord> byId;
  if (!GetSystemCpuSetInformation(reinterpret_cast<PSYSTEM_CPU_SET_INFORMATION>(buffer.data()),
                                  static_cast<ULONG>(buffer.size() * 8), &returned, GetCurrentProcess(), 0)) {
    return byId;
  }
  const std::size_t filled = std::min<std::size_t>(returned, buffer.size() * 8);
  for (const cpuplace::CpuSetRecord& r : cpuplace::CpuSetRecordsIn(buffer.data(), filled)) byId[r.Id] = r;
  return byId;
}

}  // namespace

std::vector<std::byte> QuerySystemProcessorRecords(std::uint32_t relationship) {
  const memprobe::ProcessorInformation info =
      memprobe::QueryProcessorInformation(&GetLogicalProcessorInformationEx, relationship);
  if (info.result != memprobe::QueryResult::kOk) return {};
  return std::vector<std::byte>(info.bytes.get(), info.bytes.get() + info.length);
}

std::vector<memprobe::CoreProcessor> SystemCores() {
  const std::vector<std::byte> bytes = QuerySystemProcessorRecords(memprobe::kRelationProcessorCore);
  return memprobe::CoreProcessorsOf(memprobe::WalkProcessorRecords(bytes.data(), bytes.size()));
}

std::vector<std::string> CoreLabels(const std::vector<memprobe::CoreProcessor>& cores, std::int32_t count) {
  std::vector<std::string> labels;
  for (std::int32_t i = 0; i < count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (cores.size() != static_cast<std::size_t>(count)) {
      labels.push_back(std::to_string(i));
    } else {
      const std::string number = std::to_string(cores[k].number);
      labels.push_back(cores[k].group == 0 ? number : std::to_string(cores[k].group) + ":" + number);
    }
  }
  return labels;
}

std::vector<std::string> SystemCoreLabels(std::int32_t count) { return CoreLabels(SystemCores(), count); }

std::vector<cpuplace::CpuSetRow> ListCpuSetRows(decltype(OstrelQuerySystemCpuSets)* query,
                                                decltype(OstrelFreeCpuSetInfoArray)* release) {
  CpuSetInfoArray* list = query();
  if (list == nullptr)
    throw std::runtime_error("OstrelQuerySystemCpuSets failed with error " + std::to_string(GetLastError()));
  const auto platform = PlatformRecordsById();
  std::vector<cpuplace::CpuSetRow> rows;
  for (std::uint32_t k = 0; k < list->Count; ++k) {
    const CpuSetInfo& e = list->Items[k];
    cpuplace::CpuSetRow row{0,     e.Id,  0,    e.LogicalProcessorIndex, e.NumaNodeIndex, 0, e.EfficiencyClass,
                            false, false, false};
    if (auto found = platform.find(e.Id); found != platform.end()) {
      const cpuplace::CpuSetRecord& c = found->second;
      row.group = c.Group;
      row.lastLevelCache = c.LastLevelCacheIndex;
      row.parked = (c.AllFlags & cpuplace::kCpuSetParked) != 0;
      row.allocated = (c.AllFlags & cpuplace::kCpuSetAllocated) != 0;
      row.allocatedToTarget = (c.AllFlags & cpuplace::kCpuSetAllocatedToTargetProcess) != 0;
    }
    rows.push_back(row);
  }
  release(list);
  // The index is the position by group, then logical processor: bit i of a mask.
  std::sort(rows.begin(), rows.end(), [](const cpuplace::CpuSetRow& a, const cpuplace::CpuSetRow& b) {
    return a.group != b.group ? a.group < b.group : a.logicalProcessor < b.logicalProcessor;
  });
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].index = static_cast<std::uint32_t>(i);
  return rows;
}

}  // namespace probe
