/*
 * Measures how well independent pointer chains overlap when they are walked together, through
 * MeasureMLP_Efficiency in memprobe.dll. RunMlp makes one call per requested chain count and
 * collects a row from each. When all calls are done, the JSON, the table and the SVG curve are
 * made from those rows. The other settings stay the same for the whole run, so the rows differ in
 * their setup only by the number of chains.
 */
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command_output.h"
#include "commands.h"
#include "measure_options.h"
#include "memprobe.h"
#include "workload_report.h"

namespace probe {

namespace {

struct MlpOptions {
  std::uint64_t mib = 1024;
  std::vector<int> chains{1, 2, 4, 8, 16, 32};
  int hops = 64;
  int samples = 1000;
  int cpu = 0;
  std::uint32_t seed = 1;
  bool warm = false;
  bool json = false;
  std::string svg;
};

// Takes its own copy of the options, as the CPU is replaced by the one chosen on the next line.
void RunMlp(MlpOptions o, const CommandContext& ctx) {
  o.cpu = ChosenCpu(ctx.limits, o.cpu);
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"MeasureMLP_Efficiency"});
  auto measure = memprobe.Guarded<decltype(MeasureMLP_Efficiency)>("MeasureMLP_Efficiency");
  // Rows follow the order of --chains. The list is neither sorted nor stripped of duplicates, so
  // 4,1,4 gives three measurements and three rows.
  std::vector<report::MlpRow> rows;
  for (std::size_t i = 0; i < o.chains.size(); ++i) {
    ShowProgress("measuring " + std::to_string(i + 1) + "/" + std::to_string(o.chains.size()) + ": " +
                 Counted(o.chains[i], "chain", "chains") + "...");
    // The figures start at zero and the call writes them straight into the row through pointers,
    // so the row is stored only afterwards.
    report::MlpRow r{o.chains[i], 0, 0, 0, 0, 0, 0};
    measure(o.mib, r.chains, o.hops, o.samples, o.cpu, o.seed, o.warm, &r.meanNs, &r.p50Ns, &r.p95Ns, &r.p99Ns,
            &r.efficiency, &r.lineGiBps);
    rows.push_back(r);
  }
  // Clears the progress text before the results, which would otherwise follow it on the same line.
  ClearProgressLine();
  PrintJsonOrText(
      ctx, o.json,
      [&]() -> nlohmann::json {
        nlohmann::json out = {{"sizeMiB", o.mib}, {"hops", o.hops}, {"samples", o.samples},
                              {"cpu", o.cpu},     {"seed", o.seed}, {"warm", o.warm}};
        out["rows"] = nlohmann::json::array();
        for (const report::MlpRow& r : rows) {
          out["rows"].push_back({{"chains", r.chains},
                                 {"meanNs", r.meanNs},
                                 {"p50Ns", r.p50Ns},
                                 {"p95Ns", r.p95Ns},
                                 {"p99Ns", r.p99Ns},
                                 {"efficiency", r.efficiency},
                                 {"lineGiBps", r.lineGiBps}});
        }
        return out;
      },
      [&] {
        std::printf("memory-level parallelism, %llu MiB, %s per chain, %s, cpu %d\n",
                    static_cast<unsigned long long>(o.mib), Counted(o.hops, "hop", "hops").c_str(),
                    o.warm ? "warm" : "flushed", o.cpu);
        std::fputs(report::FormatMlpTable(rows).c_str(), stdout);
      });
  // Drawn from the rows already measured, so the curve and the printed table show the same run.
  WriteIfAsked(o.svg, [&] { return report::RenderLinePlotSvg(report::MlpEfficiencyPlot(rows)); });
}

}  // namespace

void AddMlpCommand(CLI::App& app, const CommandContext& ctx) {
  auto options = std::make_shared<MlpOptions>();
  CLI::App* cmd = app.add_subcommand("mlp", "efficiency of independent chains walked together (MeasureMLP_Efficiency)");
  cmd->add_option("--mib", options->mib, "node buffer in MiB")->check(SizeMiB(ctx.limits));
  // The comma splits the text into values, and the range of 1 to 32 applies to each value.
  cmd->add_option("--chains", options->chains, "chain counts to measure, comma-separated")
      ->delimiter(',')
      ->check(WholeIn(1, 32));
  cmd->add_option("--hops", options->hops, "hops per chain and sample")->check(WholeIn(8, kMaxHops));
  // The lower limit equals the default of 1000, so the option can only raise the number of
  // samples.
  cmd->add_option("--samples", options->samples, "timed samples")->check(WholeIn(1000, kMaxSamples));
  AddCpuOption(cmd, ctx.limits, options->cpu);
  AddSeedOption(cmd, options->seed);
  cmd->add_flag("--warm", options->warm, "keep the buffer in the caches instead of flushing it");
  AddJsonFlag(cmd, options->json);
  AddOutputFileOption(cmd, "--svg", options->svg, "also draw the efficiency curve into this SVG file");
  // The shared pointer keeps the options alive until parsing runs this; ctx is only referenced and
  // must still exist then.
  cmd->callback([options, &ctx] { RunMlp(*options, ctx); });
}

}  // namespace probe
