#include <cstdint>
#include <cstdio>
#include <vector>

#include "command_output.h"
#include "commands.h"
#include "measure_options.h"
#include "memprobe.h"
#include "workload_report.h"

namespace probe {

namespace {

struct TurnaroundOptions {
  std::uint64_t mib = 256;
  std::vector<int> modes{0, 1, 2};
  int passes = 4;
  int cpu = 0;
  bool json = false;
};

void RunTurnaround(TurnaroundOptions o, const CommandContext& ctx) {
  o.cpu = ChosenCpu(ctx.limits, o.cpu);
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"MeasureRwTurnaround"});
  auto measure = memprobe.Guarded<decltype(MeasureRwTurnaround)>("MeasureRwTurnaround");
  std::vector<report::TurnaroundRow> rows;
  for (const int mode : o.modes) rows.push_back({mode, measure(o.mib, mode, o.passes, o.cpu)});
  PrintJsonOrText(
      ctx, o.json,
      [&]() -> nlohmann::json {
        const char* const ratios[] = {"1:1", "2:1", "4:1"};
        nlohmann::json out = {{"sizeMiB", o.mib}, {"passes", o.passes}, {"cpu", o.cpu}};
        out["modes"] = nlohmann::json::array();
        for (const report::TurnaroundRow& r : rows) {
          out["modes"].push_back({{"mode", r.mode}, {"readsToWrites", ratios[r.mode]}, {"bandwidthGiBps", r.gibps}});
        }
        return out;
      },
      [&] {
        std::printf("read/write turnaround, %llu MiB each way, %s, cpu %d\n", static_cast<unsigned long long>(o.mib),
                    Counted(o.passes, "pass", "passes").c_str(), o.cpu);
        std::fputs(report::FormatTurnaround(rows).c_str(), stdout);
      });
}

}  // namespace

void AddTurnaroundCommand(CLI::App& app, const CommandContext& ctx) {
  auto options = std::make_shared<TurnaroundOptions>();
  CLI::App* cmd = app.add_subcommand("turnaround", "reads interleaved with streaming writes (MeasureRwTurnaround)");
  cmd->add_option("--mib", options->mib, "size of each of the two buffers in MiB")->check(SizeMiB(ctx.limits, 2));
  cmd->add_option("--modes", options->modes, "0 = 1:1, 1 = 2:1, 2 = 4:1 reads to writes")
      ->delimiter(',')
      ->check(WholeIn(0, 2));
  cmd->add_option("--passes", options->passes, "passes over the buffers")->check(WholeIn(1, kMaxPasses));
  AddCpuOption(cmd, ctx.limits, options->cpu);
  AddJsonFlag(cmd, options->json);
  cmd->callback([options, &ctx] { RunTurnaround(*options, ctx); });
}

}  // namespace probe
