// probe threads / probe top: the thread inventory of one process and the
// system-wide usage snapshot through cpuplace.dll, refreshed like top. On a
// console each refresh replaces the screen; otherwise the frames follow one
// another, separated by a blank line.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "command_output.h"
#include "command_output.h"
#include "commands.h"
#include "cpuplace.h"
#include "cpuplace_text.h"
#include "measure_options.h"
#include "utf8.h"

namespace probe {

namespace {

// Shared by both commands: seconds comes from --watch in one and from --interval in the other. The
// json field only affects how frames are separated; the frame function chooses its own output
// format.
struct RefreshOptions {
  double seconds = 0.0;     // 0: one frame
  std::uint32_t count = 0;  // frames; 0: until interrupted
  bool json = false;        // frames are JSON documents, one after another
};

// GetConsoleMode fails for a handle that is not a console, so output sent to a file or a pipe
// gives false.
bool OnConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// Calls frame() once per refresh; stops early when frame() returns false.
template <typename Frame>
void Refresh(const RefreshOptions& o, Frame frame) {
  const bool console = OnConsole();
  for (std::uint32_t k = 0; o.count == 0 || k < o.count; ++k) {
    // Waiting and separating come before every frame but the first, so a single frame appears at
    // once and nothing trails the last one.
    if (k > 0) {
      // Sleep takes whole milliseconds and the fraction is cut off: 0.5 s becomes 500. The options
      // allow at most 3600 s, and those 3,600,000 ms fit a DWORD.
      Sleep(static_cast<DWORD>(o.seconds * 1000.0));
      // The escape codes move the cursor home and clear the screen. JSON gets the newline even on
      // a console, so that earlier documents stay readable.
      std::printf(console && !o.json ? "\x1b[H\x1b[2J" : "\n");
    }
    if (!frame()) return;
    // Output to a pipe or file is buffered, so without the flush a reader would see frames late
    // and in batches.
    std::fflush(stdout);
  }
}

// The exception carries the exit code out through the parser. Thrown from inside a frame, it would
// skip the release of that frame's result, so the commands call it only outside the loop.
[[noreturn]] void Exit(int code) { throw CLI::RuntimeError(code); }

}  // namespace

// Registers both commands, each in its own block with its own options. The callbacks run after
// this function has returned, so they share ownership of the options, but ctx is held by reference
// and must outlive the parse.
void AddInventoryCommands(CLI::App& app, const CommandContext& ctx) {
  {
    auto pid = std::make_shared<std::uint32_t>(0);
    auto refresh = std::make_shared<RefreshOptions>();
    auto json = std::make_shared<bool>(false);
    CLI::App* cmd = app.add_subcommand("threads", "thread inventory of a process, busiest first");
    cmd->add_option("pid", *pid, "process ID")->required()->check(SystemId());
    auto* watch = cmd->add_option("--watch", refresh->seconds, "refresh every SECONDS")->check(RealIn(0, 3600, true));
    cmd->add_option("--count", refresh->count, "with --watch: stop after N refreshes (0: until interrupted)")
        ->needs(watch)
        ->check(WholeIn(0, 0xFFFFFFFFll));
    AddJsonFlag(cmd, *json);
    cmd->callback([pid, refresh, watch, json, &ctx] {
      // A count of 0 means endless, and it is also the default. Without --watch the command must
      // show one frame and end, hence the 1.
      if (watch->count() == 0) refresh->count = 1;
      refresh->json = *json;
      const ExportTable dll = ctx.exports(L"cpuplace.dll", {"OstrelQueryProcessThreads", "OstrelFreeThreadInfoArray"});
      auto* query = dll.Get<decltype(OstrelQueryProcessThreads)>("OstrelQueryProcessThreads");
      auto* release = dll.Get<decltype(OstrelFreeThreadInfoArray)>("OstrelFreeThreadInfoArray");
      // Set by failing frames and not put back to 0 by good ones, so one bad refresh fails the
      // command even when later ones succeed.
      int exit = 0;
      Refresh(*refresh, [&] {
        ThreadInfoArray* r = query(*pid);
        // Without a result there is nothing to print or release, so the loop ends here with the
        // exit code that PrintStatus gives.
        if (r == nullptr) {
          exit = PrintStatus("OstrelQueryProcessThreads(" + std::to_string(*pid) + ")", GetLastError());
          return false;
        }
        std::vector<cpuplace::ThreadRow> rows;
        for (std::uint32_t i = 0; i < r->Count; ++i) {
          const ThreadInfo& t = r->Threads[i];
          rows.push_back({t.ThreadId, t.Flags, t.UserTime, t.KernelTime, t.CpuTimeDelta, t.CpuUsagePercent,
                          t.AffinityGroup, t.GroupAffinityMask, t.SelectedCpuSetMask, t.IdealProcessorGroup,
                          t.IdealProcessorNumber, win::Utf8(t.Description)});
        }
        // Busiest first by the CPU time since the previous call. The sort is stable, so threads
        // with equal deltas keep the order in which the DLL listed them: 5, 9, 5 becomes 9 and
        // then the two fives as they stood.
        std::stable_sort(rows.begin(), rows.end(), [](const cpuplace::ThreadRow& a, const cpuplace::ThreadRow& b) {
          return a.cpuTimeDelta > b.cpuTimeDelta;
        });
        PrintJsonOrText(
            ctx, *json,
            [&]() -> nlohmann::json {
              // The JSON keeps times as raw 100 ns ticks, as the key names say; only the text
              // output converts them.
              nlohmann::json out = {{"pid", *pid},
                                    {"status", r->Status},
                                    {"statusText", cpuplace::StatusText(r->Status)},
                                    {"systemBusyTimeDeltaTicks100ns", r->SystemBusyTimeDelta}};
              out["threads"] = nlohmann::json::array();
              for (const cpuplace::ThreadRow& t : rows) {
                out["threads"].push_back({{"threadId", t.threadId},
                                          {"flags", t.flags},
                                          {"userTimeTicks100ns", t.userTime},
                                          {"kernelTimeTicks100ns", t.kernelTime},
                                          {"cpuTimeDeltaTicks100ns", t.cpuTimeDelta},
                                          {"cpuUsagePercent", t.cpuUsagePercent},
                                          {"affinityGroup", t.affinityGroup},
                                          {"groupAffinityMask", t.groupAffinityMask},
                                          {"selectedCpuSetMask", t.selectedCpuSetMask},
                                          {"idealProcessorGroup", t.idealGroup},
                                          {"idealProcessorNumber", t.idealNumber},
                                          {"description", t.description}});
              }
              return out;
            },
            [&] {
              // 10,000 ticks of 100 ns make a millisecond, so a delta of 25,000 is shown as 2.5
              // ms.
              std::printf("process %u: %s, system busy time %.1f ms since the previous call, status %s\n", *pid,
                          Counted(r->Count, "thread", "threads").c_str(),
                          static_cast<double>(r->SystemBusyTimeDelta) / 1e4, cpuplace::StatusText(r->Status).c_str());
              std::printf("%s", cpuplace::FormatThreadTable(rows).c_str());
            });
        // A status other than 0 fails the command, whatever was listed with it.
        if (r->Status != 0) exit = 1;
        // Decides whether to go on. A failing status with threads still listed keeps refreshing,
        // though the exit code stays 1; a failing status with no threads stops the loop. An empty
        // list with status 0 counts as a good frame. This has to be read before the release.
        const bool listed = r->Count > 0 || r->Status == 0;
        if (!listed) exit = 1;
        release(r);
        return listed;
      });
      if (exit != 0) Exit(exit);
    });
  }
  {
    auto threshold = std::make_shared<double>(0.0);
    auto refresh = std::make_shared<RefreshOptions>();
    auto json = std::make_shared<bool>(false);
    // Unlike threads, this command repeats by default, so the interval starts at one second and
    // the count stays at 0, endless.
    refresh->seconds = 1.0;
    CLI::App* cmd = app.add_subcommand("top", "CPU usage of user processes, refreshed");
    cmd->add_option("--threshold", *threshold, "leave out processes below P percent")->check(RealIn(0, 100));
    cmd->add_option("--interval", refresh->seconds, "seconds between samples")->check(RealIn(0, 3600, true));
    cmd->add_option("--count", refresh->count, "stop after N samples (0: until interrupted)")
        ->check(WholeIn(0, 0xFFFFFFFFll));
    AddJsonFlag(cmd, *json);
    cmd->callback([threshold, refresh, json, &ctx] {
      refresh->json = *json;
      const ExportTable dll = ctx.exports(L"cpuplace.dll", {"Init", "GetUsageExAll", "FreeUsageExAll"});
      // Init comes before the first sample and takes the threshold once for the whole run. A code
      // other than 0 ends the command before anything is sampled.
      const std::uint32_t init = dll.Get<decltype(Init)>("Init")(*threshold);
      if (init != 0) Exit(PrintStatus("Init(" + std::to_string(*threshold) + ")", init));
      auto* sample = dll.Get<decltype(GetUsageExAll)>("GetUsageExAll");
      auto* release = dll.Get<decltype(FreeUsageExAll)>("FreeUsageExAll");
      int exit = 0;
      bool first = true;
      Refresh(*refresh, [&] {
        // Refresh does not wait before its first frame, but usage is measured over time: without
        // this pause the first sample would cover hardly any. Later frames get their interval from
        // Refresh.
        if (first) Sleep(static_cast<DWORD>(refresh->seconds * 1000.0));  // one interval since Init
        first = false;
        UsageExAllResult* r = sample();
        if (r == nullptr) {
          exit = PrintStatus("GetUsageExAll()", GetLastError());
          return false;
        }
        // Names come in arrays of their own with their own count, so they are matched to the usage
        // rows by process ID rather than by position.
        std::map<std::uint32_t, std::string> names;
        for (std::uint32_t j = 0; j < r->KnownProcessCount; ++j) {
          names[r->KnownProcessIds[j]] = win::Utf8(r->KnownProcessNames[j]);
        }
        std::vector<cpuplace::UsageRow> rows;
        for (std::uint32_t k = 0; k < r->ProcessCount; ++k) {
          // Looking up a process without a known name adds an empty string to the map, so the row
          // is kept and has a blank name.
          rows.push_back({r->ProcessIds[k], r->UsagePercents[k], r->AccessErrors[k], names[r->ProcessIds[k]]});
        }
        PrintJsonOrText(
            ctx, *json,
            [&]() -> nlohmann::json {
              nlohmann::json out = {{"totalCpuUsagePercent", r->TotalCpuUsagePercent}};
              out["processes"] = nlohmann::json::array();
              for (const cpuplace::UsageRow& u : rows) {
                out["processes"].push_back({{"pid", u.processId},
                                            {"usagePercent", u.usagePercent},
                                            {"accessError", u.accessError},
                                            {"name", u.name}});
              }
              return out;
            },
            [&] { std::printf("%s", cpuplace::FormatUsageTable(r->TotalCpuUsagePercent, rows).c_str()); });
        // Released only after printing, as both outputs still read the total from the result.
        release(r);
        return true;
      });
      if (exit != 0) Exit(exit);
    });
  }
}

}  // namespace probe
