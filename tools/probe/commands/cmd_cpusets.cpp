// probe cpusets: the CPU-set list through cpuplace.dll, or one process's
// default / one thread's selected CPU sets as an index mask (read or set).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.h"
#include "cpuplace.h"
#include "win_declarations.h"
#include "input_checks.h"
#include "library.h"
#include "topology/cpu_set_text.h"
#include "topology/topology.h"

namespace probe {

namespace {

struct CpuSetsOptions {
  bool json = false;
  std::uint32_t process = 0;
  std::uint32_t thread = 0;
  std::string set;
  bool isProcess = false;
};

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

std::vector<cpuplace::CpuSetRow> ListRows(const Library& dll) {
  return ListCpuSetRows(dll.Get<decltype(OstrelQuerySystemCpuSets)>("OstrelQuerySystemCpuSets"),
                        dll.Get<decltype(OstrelFreeCpuSetInfoArray)>("OstrelFreeCpuSetInfoArray"));
}

void PrintList(const Library& dll, bool json) {
  const auto rows = ListRows(dll);
  if (!json) {
    std::printf("%s", cpuplace::FormatCpuSetTable(rows).c_str());
    return;
  }
  nlohmann::json out = nlohmann::json::array();
  for (const auto& r : rows) {
    out.push_back({{"index", r.index},
                   {"id", r.id},
                   {"group", r.group},
                   {"logicalProcessor", r.logicalProcessor},
                   {"numaNode", r.numaNode},
                   {"lastLevelCache", r.lastLevelCache},
                   {"efficiencyClass", r.efficiencyClass},
                   {"parked", r.parked},
                   {"allocated", r.allocated},
                   {"allocatedToTarget", r.allocatedToTarget}});
  }
  std::printf("%s\n", out.dump(2).c_str());
}

std::uint32_t Check(const char* what, std::uint32_t code) {
  if (code != CPUPLACE_OK) throw std::runtime_error(std::string(what) + " failed with error " + std::to_string(code));
  return code;
}

// Reads (and first sets, when asked) one process's or thread's CPU sets.
void RunTarget(const Library& dll, const CpuSetsOptions& o) {
  const bool isProcess = o.isProcess;
  const std::uint32_t id = isProcess ? o.process : o.thread;
  const char* setName = isProcess ? "OstrelSetProcessDefaultCpuSetsByMask" : "OstrelSetThreadSelectedCpuSetsByMask";
  const char* getName = isProcess ? "OstrelGetProcessDefaultCpuSetsMask" : "OstrelGetThreadSelectedCpuSetsMask";
  if (!o.set.empty()) {
    const auto words = cpuplace::ParseMaskWords(o.set);
    if (!words) throw BadInput("--set: " + o.set + " is not a mask (hex with 0x, or decimal)");
    auto* set = dll.Get<decltype(OstrelSetThreadSelectedCpuSetsByMask)>(setName);
    Check(setName, set(id, words->data(), static_cast<std::uint32_t>(words->size())));
    std::printf("set %s %u to %s\n", isProcess ? "process" : "thread", id, cpuplace::FormatMaskWords(*words).c_str());
  }
  const std::size_t n = std::max<std::size_t>(1, ListRows(dll).size());
  std::vector<std::uint64_t> words((n + 63) / 64, 0);
  auto* get = dll.Get<decltype(OstrelGetThreadSelectedCpuSetsMask)>(getName);
  const std::uint32_t code = get(id, words.data(), static_cast<std::uint32_t>(words.size()));
  if (code == CPUPLACE_ERROR_CALL_NOT_IMPLEMENTED) {
    std::printf("%s %u: reading CPU sets is not available on this system (error 120)\n",
                isProcess ? "process" : "thread", id);
    throw CLI::RuntimeError(1);  // a status other than 0
  }
  Check(getName, code);
  std::printf("%s %u %s CPU sets: %s\n", isProcess ? "process" : "thread", id, isProcess ? "default" : "selected",
              cpuplace::FormatMaskWords(words).c_str());
}

}  // namespace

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

void AddCpuSetsCommand(CLI::App& app) {
  auto o = std::make_shared<CpuSetsOptions>();
  CLI::App* cmd = app.add_subcommand("cpusets", "CPU sets through cpuplace.dll: the list, or one process / thread");
  cmd->add_flag("--json", o->json, "print the list as JSON");
  auto* process = cmd->add_option("--process", o->process, "process ID: its default CPU sets")->check(SystemId());
  auto* thread = cmd->add_option("--thread", o->thread, "thread ID: its selected CPU sets")->check(SystemId());
  process->excludes(thread);
  cmd->add_option("--set", o->set, "index mask to set first (hex, any length, or decimal)");
  cmd->callback([o, process, thread] {
    Library dll(L"cpuplace.dll");
    o->isProcess = process->count() > 0;
    if (!o->isProcess && thread->count() == 0) {
      if (!o->set.empty()) throw BadInput("--set needs --process or --thread");
      PrintList(dll, o->json);
      return;
    }
    RunTarget(dll, *o);
  });
}

}  // namespace probe
