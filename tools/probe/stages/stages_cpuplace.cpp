// probe report's stages over cpuplace.dll: the CPU-set list.
#include "cpuplace.h"
#include "report_run.h"
#include "system_records.h"

namespace probe {

// The list is read once, in the setup, and becomes one figure, the number of sets, and a table
// with a row per set. An empty list gives a count of 0 and a table with only its headings.
Stage CpuSetStage() {
  return {
      .name = "cpusets",
      .needs = {"OstrelQuerySystemCpuSets", "OstrelFreeCpuSetInfoArray"},
      .once = true,
      .estimate = [](const StageContext&) { return 0.1; },
      .setup =
          [](StageContext& ctx) {
            // Both exports go to ListCpuSetRows together, the query and the call that frees what
            // it returned, which is why `needs` names the pair.
            const auto rows =
                ListCpuSetRows(ctx.exports.Find<decltype(OstrelQuerySystemCpuSets)>("OstrelQuerySystemCpuSets"),
                               ctx.exports.Find<decltype(OstrelFreeCpuSetInfoArray)>("OstrelFreeCpuSetInfoArray"));
            report::Section s{.id = "cpusets",
                              .title = "CPU sets",
                              .note = "OstrelQuerySystemCpuSets: index = position by group, then logical processor"};
            // The single repetition is written here because no round will add one.
            s.figures.push_back({.id = "cpusets/count",
                                 .label = "CPU sets",
                                 .unit = "sets",
                                 .repetitions = {static_cast<double>(rows.size())}});
            // The nine headings match the cells of each row below by position, so a column has to
            // be added in both places at the same spot.
            s.table.columns = {
                "index",  "id",       "group", "logical processor", "NUMA node", "last-level cache", "efficiency class",
                "parked", "allocated"};
            for (const cpuplace::CpuSetRow& r : rows) {
              s.table.rows.push_back({std::to_string(r.index), std::to_string(r.id), std::to_string(r.group),
                                      std::to_string(r.logicalProcessor), std::to_string(r.numaNode),
                                      std::to_string(r.lastLevelCache), std::to_string(r.efficiencyClass),
                                      r.parked ? "yes" : "no", r.allocated ? "yes" : "no"});
            }
            // Without a round or settle ids the section is complete as returned.
            return StageRounds{.sections = {s}};
          }};
}

}  // namespace probe
