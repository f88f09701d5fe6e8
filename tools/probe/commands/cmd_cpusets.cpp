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

#include "command_output.h"
#include "commands.h"
#include "cpuplace.h"
#include "input_checks.h"
#include "system_records.h"
#include "topology/cpu_set_text.h"
#include "topology/topology.h"
#include "win_declarations.h"

namespace probe {

namespace {

// isProcess is not an option of its own: the callback derives it from whether --process was given,
// and must do so before RunTarget reads it. The IDs keep their 0 when not given, so they are not
// used to tell which target was chosen.
struct CpuSetsOptions {
  bool json = false;
  std::uint32_t process = 0;
  std::uint32_t thread = 0;
  std::string set;
  bool isProcess = false;
};

// Hands over the query export together with the export that frees its array. It serves both the
// printed list and RunTarget, which needs the number of rows to size its mask.
std::vector<cpuplace::CpuSetRow> ListRows(const ExportTable& dll) {
  return ListCpuSetRows(dll.Get<decltype(OstrelQuerySystemCpuSets)>("OstrelQuerySystemCpuSets"),
                        dll.Get<decltype(OstrelFreeCpuSetInfoArray)>("OstrelFreeCpuSetInfoArray"));
}

void PrintList(const CommandContext& ctx, const ExportTable& dll, bool json) {
  const auto rows = ListRows(dll);
  if (!json) {
    std::printf("%s", cpuplace::FormatCpuSetTable(rows).c_str());
    return;
  }
  nlohmann::json sets = nlohmann::json::array();
  for (const auto& r : rows) {
    sets.push_back({{"index", r.index},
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
  std::printf("%s\n", CommandDocument(ctx, {{"cpuSets", sets}}).dump(2).c_str());
}

// Comes back only with CPUPLACE_OK; any other code becomes an exception that names the export and
// the number. Codes that need their own handling have to be tested before this call.
std::uint32_t Check(const char* what, std::uint32_t code) {
  if (code != CPUPLACE_OK) throw std::runtime_error(std::string(what) + " failed with error " + std::to_string(code));
  return code;
}

// Reads (and first sets, when asked) one process's or thread's CPU sets.
void RunTarget(const ExportTable& dll, const CpuSetsOptions& o) {
  const bool isProcess = o.isProcess;
  const std::uint32_t id = isProcess ? o.process : o.thread;
  const char* setName = isProcess ? "OstrelSetProcessDefaultCpuSetsByMask" : "OstrelSetThreadSelectedCpuSetsByMask";
  const char* getName = isProcess ? "OstrelGetProcessDefaultCpuSetsMask" : "OstrelGetThreadSelectedCpuSetsMask";
  // An empty mask text means read only. The set comes before the read, so the mask printed last is
  // the one reported after the change.
  if (!o.set.empty()) {
    const auto words = cpuplace::ParseMaskWords(o.set);
    if (!words) throw BadInput("--set: " + o.set + " is not a mask (hex with 0x, or decimal)");
    // One pointer type serves the process and the thread export, here and for the getter below, so
    // both exports of a pair must keep the same signature.
    auto* set = dll.Get<decltype(OstrelSetThreadSelectedCpuSetsByMask)>(setName);
    Check(setName, set(id, words->data(), static_cast<std::uint32_t>(words->size())));
    std::printf("set %s %u to %s\n", isProcess ? "process" : "thread", id, cpuplace::FormatMaskWords(*words).c_str());
  }
  // The mask has one bit per listed CPU set, in 64-bit words, rounded up: 64 sets need (64 + 63) /
  // 64 = 1 word, 65 need 2. The lower bound of 1 keeps the buffer from being empty when the list
  // has no rows.
  const std::size_t n = std::max<std::size_t>(1, ListRows(dll).size());
  std::vector<std::uint64_t> words((n + 63) / 64, 0);
  auto* get = dll.Get<decltype(OstrelGetThreadSelectedCpuSetsMask)>(getName);
  const std::uint32_t code = get(id, words.data(), static_cast<std::uint32_t>(words.size()));
  // This code has to be caught before Check, which would turn it into an exception. A --set given
  // along with it has already been applied and printed by then.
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

void AddCpuSetsCommand(CLI::App& app, const CommandContext& ctx) {
  auto o = std::make_shared<CpuSetsOptions>();
  CLI::App* cmd = app.add_subcommand("cpusets", "CPU sets through cpuplace.dll: the list, or one process / thread");
  cmd->add_flag("--json", o->json, "print the list as JSON");
  auto* process = cmd->add_option("--process", o->process, "process ID: its default CPU sets")->check(SystemId());
  auto* thread = cmd->add_option("--thread", o->thread, "thread ID: its selected CPU sets")->check(SystemId());
  process->excludes(thread);
  cmd->add_option("--set", o->set, "index mask to set first (hex, any length, or decimal)");
  // Runs during parsing, after this function has returned: the options live on through the shared
  // pointer, while ctx is held by reference and must outlive the parse.
  cmd->callback([o, process, thread, &ctx] {
    const ExportTable dll =
        ctx.exports(L"cpuplace.dll", {"OstrelQuerySystemCpuSets", "OstrelFreeCpuSetInfoArray",
                                      "OstrelSetProcessDefaultCpuSetsByMask", "OstrelSetThreadSelectedCpuSetsByMask",
                                      "OstrelGetProcessDefaultCpuSetsMask", "OstrelGetThreadSelectedCpuSetsMask"});
    // The option's count is asked, not its value. As the two options exclude each other, a count
    // of 0 for --process leaves either a thread or no target at all.
    o->isProcess = process->count() > 0;
    if (!o->isProcess && thread->count() == 0) {
      // A mask without a target is refused, as the list would otherwise be printed and the mask
      // silently dropped.
      if (!o->set.empty()) throw BadInput("--set needs --process or --thread");
      PrintList(ctx, dll, o->json);
      return;
    }
    RunTarget(dll, *o);
  });
}

}  // namespace probe
