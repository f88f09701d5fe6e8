#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "library.h"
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
  std::string svg;
};

void RunMlp(const MlpOptions& o) {
  Library memprobe(L"memprobe.dll");
  auto measure = memprobe.GetGuarded<decltype(MeasureMLP_Efficiency)>("MeasureMLP_Efficiency");
  std::vector<report::MlpRow> rows;
  for (std::size_t i = 0; i < o.chains.size(); ++i) {
    std::fprintf(stderr, "\rmeasuring %zu/%zu: %d chains...   ", i + 1, o.chains.size(), o.chains[i]);
    std::fflush(stderr);
    report::MlpRow r{o.chains[i], 0, 0, 0, 0, 0, 0};
    measure(o.mib, r.chains, o.hops, o.samples, o.cpu, o.seed, o.warm, &r.meanNs, &r.p50Ns, &r.p95Ns, &r.p99Ns,
            &r.efficiency, &r.lineGiBps);
    rows.push_back(r);
  }
  ClearProgressLine();
  std::printf("memory-level parallelism, %llu MiB, %d hops per chain, %s, cpu %d\n",
              static_cast<unsigned long long>(o.mib), o.hops, o.warm ? "warm" : "flushed", o.cpu);
  std::fputs(report::FormatMlpTable(rows).c_str(), stdout);
  WriteIfAsked(o.svg, [&] { return report::RenderLinePlotSvg(report::MlpEfficiencyPlot(rows)); });
}

}  // namespace

void AddMlpCommand(CLI::App& app) {
  auto options = std::make_shared<MlpOptions>();
  CLI::App* cmd = app.add_subcommand("mlp", "efficiency of independent chains walked together (MeasureMLP_Efficiency)");
  cmd->add_option("--mib", options->mib, "node buffer in MiB");
  cmd->add_option("--chains", options->chains, "chain counts to measure (at most 32 each)")->delimiter(',');
  cmd->add_option("--hops", options->hops, "hops per chain and sample");
  cmd->add_option("--samples", options->samples, "timed samples (at least 1000)");
  AddCpuOption(cmd, options->cpu);
  AddSeedOption(cmd, options->seed);
  cmd->add_flag("--warm", options->warm, "keep the buffer in the caches instead of flushing it");
  cmd->add_option("--svg", options->svg, "also draw the efficiency curve into this SVG file");
  cmd->callback([options] { RunMlp(*options); });
}

}  // namespace probe
