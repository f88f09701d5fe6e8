#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "measure_options.h"
#include "machine_info.h"
#include "memprobe.h"
#include "run_plan.h"
#include "svg_plot.h"

namespace probe {

namespace {

struct LatencyOptions {
  std::vector<std::uint64_t> sizes;  // empty: the report's ladder for this machine's caches
  int passes = 0;                    // 0: from the load budget
  std::uint64_t budget = report::kLadderLoadBudget;
  int cpu = 0;
  std::int32_t seed = 1;
  bool json = false;
  std::string svg;
};

void RunLatency(LatencyOptions o, const CommandContext& ctx) {
  o.cpu = ChosenCpu(ctx.limits, o.cpu);
  if (o.sizes.empty()) {
    const report::Machine m = ReadMachine();
    o.sizes = report::LadderSizes(Level2Bytes(m), LastLevelBytes(m));
  }
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"MeasureLatency", "TestGetTscFrequency"});
  auto measure = memprobe.Guarded<decltype(MeasureLatency)>("MeasureLatency");
  auto frequency = memprobe.Guarded<decltype(TestGetTscFrequency)>("TestGetTscFrequency");
  const double hz = frequency();

  // A small chain is walked many times, a large one once or twice: every
  // size gets about the same number of timed loads.
  std::vector<double> ns;
  std::vector<std::int32_t> passes;
  for (std::size_t i = 0; i < o.sizes.size(); ++i) {
    passes.push_back(o.passes > 0 ? o.passes : report::PassesForBudget(o.sizes[i], o.budget));
    ShowProgress("measuring " + std::to_string(i + 1) + "/" + std::to_string(o.sizes.size()) + ": " +
                 std::to_string(o.sizes[i]) + " MiB...");
    ns.push_back(measure(o.sizes[i], passes[i], o.cpu, o.seed));
  }
  ClearProgressLine();

  PrintJsonOrText(
      o.json,
      [&] {
        nlohmann::json out = {{"cpu", o.cpu}, {"seed", o.seed}, {"tscHz", hz}};
        if (o.passes > 0) {
          out["passes"] = o.passes;
        } else {
          out["loadBudget"] = o.budget;
        }
        out["points"] = nlohmann::json::array();
        for (std::size_t i = 0; i < ns.size(); ++i) {
          out["points"].push_back({{"mib", o.sizes[i]}, {"passes", passes[i]}, {"ns", ns[i]}});
        }
        return out;
      },
      [&] {
        std::printf("latency ladder, cpu %d, seed %d, TSC %.3f GHz\n", o.cpu, o.seed, hz / 1e9);
        std::printf("%10s  %8s  %12s\n", "MiB", "passes", "ns per load");
        for (std::size_t i = 0; i < ns.size(); ++i) {
          std::printf("%10llu  %8d  %12.2f\n", static_cast<unsigned long long>(o.sizes[i]), passes[i], ns[i]);
        }
      });

  WriteIfAsked(o.svg, [&] {
    report::LinePlot plot{"Load latency by working-set size", "working set (MiB, log scale)", "ns per load", true, {}};
    report::Series series{"cpu " + std::to_string(o.cpu), {}};
    for (std::size_t i = 0; i < ns.size(); ++i) series.points.emplace_back(static_cast<double>(o.sizes[i]), ns[i]);
    plot.series.push_back(series);
    return report::RenderLinePlotSvg(plot);
  });
}

}  // namespace

void AddLatencyCommand(CLI::App& app, const CommandContext& ctx) {
  auto options = std::make_shared<LatencyOptions>();
  CLI::App* cmd = app.add_subcommand("latency", "pointer-chase latency ladder (MeasureLatency)");
  cmd->add_option("--sizes", options->sizes,
                  "working-set sizes in MiB, comma-separated (default: powers of two from 1 MiB to four times the "
                  "last-level cache, the level-2 and last-level sizes, and one DRAM point)")
      ->delimiter(',')
      ->check(SizeMiB(ctx.limits))
      ->default_str("the report's ladder for this machine's caches");
  cmd->add_option("--passes", options->passes, "timed passes per size")
      ->check(WholeIn(1, kMaxPasses))
      ->default_str("from --budget");
  cmd->add_option("--budget", options->budget, "timed loads per size that the passes add up to at least")
      ->check(WholeIn(1, std::int64_t{1} << 40));
  AddCpuOption(cmd, ctx.limits, options->cpu);
  cmd->add_option("--seed", options->seed, "chain seed (0: random each size)");
  AddJsonFlag(cmd, options->json);
  AddOutputFileOption(cmd, "--svg", options->svg, "also draw the ladder into this SVG file");
  cmd->callback([options, &ctx] { RunLatency(*options, ctx); });
}

}  // namespace probe
