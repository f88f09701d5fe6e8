// probe report's stages over cpuplace.dll: the CPU-set list.
#include "cpuplace.h"
#include "report_run.h"
#include "system_records.h"

namespace probe {

Stage CpuSetStage() {
  return {"cpusets",
          {"OstrelQuerySystemCpuSets", "OstrelFreeCpuSetInfoArray"},
          [](const StageContext&) { return 0.1; },
          [](StageContext& ctx) {
            const auto rows =
                ListCpuSetRows(ctx.exports.Find<decltype(OstrelQuerySystemCpuSets)>("OstrelQuerySystemCpuSets"),
                               ctx.exports.Find<decltype(OstrelFreeCpuSetInfoArray)>("OstrelFreeCpuSetInfoArray"));
            report::Section s{"cpusets",
                              "CPU sets",
                              "OstrelQuerySystemCpuSets: index = position by group, then logical processor",
                              report::Chart::kNone,
                              "",
                              "",
                              {},
                              {},
                              {},
                              "",
                              {}};
            s.figures.push_back(
                {"cpusets/count", "CPU sets", "sets", report::Better::kNone, 0, {static_cast<double>(rows.size())}});
            s.table.columns = {
                "index",  "id",       "group", "logical processor", "NUMA node", "last-level cache", "efficiency class",
                "parked", "allocated"};
            for (const cpuplace::CpuSetRow& r : rows) {
              s.table.rows.push_back({std::to_string(r.index), std::to_string(r.id), std::to_string(r.group),
                                      std::to_string(r.logicalProcessor), std::to_string(r.numaNode),
                                      std::to_string(r.lastLevelCache), std::to_string(r.efficiencyClass),
                                      r.parked ? "yes" : "no", r.allocated ? "yes" : "no"});
            }
            ctx.report.sections.push_back(s);
          }};
}

}  // namespace probe
