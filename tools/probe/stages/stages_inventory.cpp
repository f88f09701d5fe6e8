// probe report's stages over cpuplace's inventory: probe's own threads and the
// machine's CPU usage. The exports that change placement, priority, throttling
// or the power plan are left out: a report looks, it does not change.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "cpuplace.h"
#include "report_run.h"
#include "utf8.h"

namespace probe {

namespace {

// Writes lower-case digits without padding, so 255 becomes "0xff" and 0 becomes "0x0". A mask with
// all 64 bits set takes 18 characters and the terminator, which fits the buffer.
std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The argument counts units of 100 ns, 10,000 to the millisecond: 156,250 units are 15.625 ms and
// print as "15.6".
std::string Milliseconds(std::uint64_t hundredNs) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(hundredNs) / 1e4);
  return text;
}

}  // namespace

// All the work happens in setup, which returns a finished section and no round callback. Both
// exports are listed in needs because the array that the query returns has to go back through its
// own release function.
Stage ThreadStage() {
  return {
      .name = "threads",
      .needs = {"OstrelQueryProcessThreads", "OstrelFreeThreadInfoArray"},
      .once = true,
      .estimate = [](const StageContext&) { return 0.1; },
      .setup =
          [](StageContext& ctx) {
            auto* query = ctx.exports.Find<decltype(OstrelQueryProcessThreads)>("OstrelQueryProcessThreads");
            auto* release = ctx.exports.Find<decltype(OstrelFreeThreadInfoArray)>("OstrelFreeThreadInfoArray");
            // A null list means the query failed. An empty list would still pass and give a count
            // of 0 and a table without rows.
            ThreadInfoArray* list = query(GetCurrentProcessId());
            if (list == nullptr) {
              throw std::runtime_error("OstrelQueryProcessThreads failed with error " + std::to_string(GetLastError()));
            }
            report::Section s{
                .id = "threads", .title = "probe's own threads", .note = "OstrelQueryProcessThreads on this process"};
            s.figures.push_back({.id = "threads/count",
                                 .label = "threads",
                                 .unit = "threads",
                                 .repetitions = {static_cast<double>(list->Count)}});
            s.table.columns = {"thread", "group", "affinity", "ideal", "user ms", "kernel ms", "main", "description"};
            for (std::uint32_t k = 0; k < list->Count; ++k) {
              // This is a reference into the DLL's array, so it must not be used after release;
              // the row below turns each field into text first.
              const ThreadInfo& t = list->Threads[k];
              s.table.rows.push_back(
                  {std::to_string(t.ThreadId), std::to_string(t.AffinityGroup), Hex(t.GroupAffinityMask),
                   std::to_string(t.IdealProcessorGroup) + ":" + std::to_string(t.IdealProcessorNumber),
                   Milliseconds(t.UserTime), Milliseconds(t.KernelTime),
                   (t.Flags & CPUPLACE_THREAD_MAIN) != 0 ? "yes" : "no", win::Utf8(t.Description)});
            }
            // The array can go now because the section holds the count as a number and the rows as
            // text.
            release(list);
            return StageRounds{.sections = {s}};
          }};
}

// The order is fixed: Init, a pause of one second, the sample, then its release. The pause
// accounts for the estimate of 1.0 second.
Stage UsageStage() {
  return {.name = "usage",
          .needs = {"Init", "GetUsageExAll", "FreeUsageExAll"},
          .once = true,
          .estimate = [](const StageContext&) { return 1.0; },
          .setup =
              [](StageContext& ctx) {
                auto* init = ctx.exports.Find<decltype(Init)>("Init");
                auto* sample = ctx.exports.Find<decltype(GetUsageExAll)>("GetUsageExAll");
                auto* release = ctx.exports.Find<decltype(FreeUsageExAll)>("FreeUsageExAll");
                // Unlike the other two failures here, this one is told by the return value, where
                // 0 is success, and not by GetLastError.
                if (const std::uint32_t code = init(1.0); code != 0) {
                  throw std::runtime_error("Init failed with error " + std::to_string(code));
                }
                // Usage is a share of elapsed time, so there must be an interval between Init and
                // the sample. The section's title and note both say one second and have to change
                // with this value.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                UsageExAllResult* usage = sample();
                if (usage == nullptr)
                  throw std::runtime_error("GetUsageExAll failed with error " + std::to_string(GetLastError()));
                report::Section s{.id = "usage",
                                  .title = "CPU usage over one second",
                                  .note =
                                      "Init(1 %) then GetUsageExAll a second later: the user processes at or above "
                                      "1 %, largest first"};
                // The figure is added in either case: with a value, or with the reason why there
                // is none.
                report::Figure total{.id = "usage/totalPercent", .label = "all processors busy", .unit = "%"};
                // Wine's process snapshot has no idle process, so the busy share cannot be read from it.
                if (ctx.report.machine.wine) {
                  total.notAvailable = "the process snapshot has no idle process under Wine";
                } else {
                  total.repetitions = {usage->TotalCpuUsagePercent};
                }
                s.figures.push_back(total);
                s.table.columns = {"process", "name", "usage %"};
                // Names come in a separate list keyed by process id, so each row searches that
                // list. A process without an entry keeps an empty name, and if an id occurred
                // twice the later name would win, as the search does not stop at a match.
                for (std::uint32_t k = 0; k < usage->ProcessCount; ++k) {
                  std::string name;
                  for (std::uint32_t j = 0; j < usage->KnownProcessCount; ++j) {
                    if (usage->KnownProcessIds[j] == usage->ProcessIds[k])
                      name = win::Utf8(usage->KnownProcessNames[j]);
                  }
                  char percent[32];
                  std::snprintf(percent, sizeof percent, "%.1f", usage->UsagePercents[k]);
                  s.table.rows.push_back({std::to_string(usage->ProcessIds[k]), name, percent});
                }
                // Everything read from the result has been copied into the section by now; no
                // access to usage may follow this call.
                release(usage);
                return StageRounds{.sections = {s}};
              }};
}

}  // namespace probe
