#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "commands.h"
#include "latency_report.h"
#include "measure_options.h"
#include "memprobe.h"
#include "svg_plot.h"

namespace probe {

namespace {

struct BandwidthOptions {
  std::uint64_t mib = 256;
  int passes = 5;
  int cpu = 0;
  bool nonTemporal = false;
  bool flush = false;
  bool json = false;
  std::string svg;
};

void RunBandwidth(BandwidthOptions o, const CommandContext& ctx) {
  o.cpu = ChosenCpu(ctx.limits, o.cpu);
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"MeasureMemoryBandwidthEx"});
  auto measure = memprobe.Guarded<decltype(MeasureMemoryBandwidthEx)>("MeasureMemoryBandwidthEx");
  report::BandwidthFigures f;
  measure(o.mib, o.passes, o.cpu, o.flush, o.nonTemporal, &f.readGiBps, &f.writeGiBps, &f.copyGiBps);

  PrintJsonOrText(
      o.json,
      [&]() -> nlohmann::json {
        return {{"mib", o.mib},
                {"passes", o.passes},
                {"cpu", o.cpu},
                {"nonTemporal", o.nonTemporal},
                {"flush", o.flush},
                {"readGiBps", f.readGiBps},
                {"writeGiBps", f.writeGiBps},
                {"copyGiBps", f.copyGiBps}};
      },
      [&] {
        std::printf("bandwidth, %llu MiB buffers, %s, cpu %d%s%s\n", static_cast<unsigned long long>(o.mib),
                    Counted(o.passes, "pass", "passes").c_str(), o.cpu, o.nonTemporal ? ", non-temporal stores" : "",
                    o.flush ? ", flushed before each read" : "");
        std::printf("%s", report::FormatBandwidthTable(f).c_str());
      });
  WriteIfAsked(o.svg, [&] {
    report::BarChart chart{"Bandwidth, " + std::to_string(o.mib) + " MiB buffers", "GiB/s", {}};
    for (auto [label, value] :
         {std::pair<const char*, double>{"read", f.readGiBps}, {"write", f.writeGiBps}, {"copy", f.copyGiBps}}) {
      chart.bars.push_back({label, value, value, value});
    }
    return report::RenderBarChartSvg(chart);
  });
}

}  // namespace

void AddBandwidthCommand(CLI::App& app, const CommandContext& ctx) {
  auto options = std::make_shared<BandwidthOptions>();
  CLI::App* cmd = app.add_subcommand("bandwidth", "read, write and copy bandwidth (MeasureMemoryBandwidthEx)");
  cmd->add_option("--size", options->mib, "size of each of the two buffers in MiB")->check(SizeMiB(ctx.limits, 2));
  cmd->add_option("--passes", options->passes, "passes per phase")->check(WholeIn(1, kMaxPasses));
  AddCpuOption(cmd, ctx.limits, options->cpu);
  cmd->add_flag("--nt", options->nonTemporal, "non-temporal stores in the write and copy phases");
  cmd->add_flag("--flush", options->flush, "flush the buffer from the caches before each read pass");
  AddJsonFlag(cmd, options->json);
  AddOutputFileOption(cmd, "--svg", options->svg, "also draw the three figures as bars into this SVG file");
  cmd->callback([options, &ctx] { RunBandwidth(*options, ctx); });
}

}  // namespace probe
