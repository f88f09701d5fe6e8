#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "command_output.h"
#include "commands.h"
#include "measure_options.h"
#include "memprobe.h"
#include "rounds.h"
#include "statistics.h"
#include "svg_plot.h"

namespace probe {

namespace {

struct BandwidthOptions {
  std::uint64_t mib = 256;
  int passes = 5;
  int rounds = report::kDefaultRounds;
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
  // The passes are shared among the rounds; each round is one call.
  const std::int32_t passes = PassesPerRound(o.passes, o.rounds);
  std::vector<double> read, write, copy;
  MeasureInRounds(1, o.rounds, 1, [&](std::size_t, std::size_t) {
    double r = 0, w = 0, c = 0;
    measure(o.mib, passes, o.cpu, o.flush, o.nonTemporal, &r, &w, &c);
    read.push_back(r);
    write.push_back(w);
    copy.push_back(c);
  });
  const std::pair<const char*, const std::vector<double>*> figures[] = {
      {"read", &read}, {"write", &write}, {"copy", &copy}};

  PrintJsonOrText(
      ctx, o.json,
      [&]() -> nlohmann::json {
        return {{"sizeMiB", o.mib},
                {"passes", o.passes},
                {"rounds", o.rounds},
                {"passesPerRound", passes},
                {"cpu", o.cpu},
                {"nonTemporal", o.nonTemporal},
                {"flush", o.flush},
                {"readGiBps", RoundsJson(read)},
                {"writeGiBps", RoundsJson(write)},
                {"copyGiBps", RoundsJson(copy)}};
      },
      [&] {
        std::printf("bandwidth, %llu MiB buffers, %s, cpu %d%s%s\n", static_cast<unsigned long long>(o.mib),
                    Counted(o.passes, "pass", "passes").c_str(), o.cpu, o.nonTemporal ? ", non-temporal stores" : "",
                    o.flush ? ", flushed before each read" : "");
        std::fputs(
            FigureTable({{"read", "GiB/s", &read}, {"write", "GiB/s", &write}, {"copy", "GiB/s", &copy}}, 2).c_str(),
            stdout);
      });
  WriteIfAsked(o.svg, [&] {
    report::BarChart chart{"Bandwidth, " + std::to_string(o.mib) + " MiB buffers", "GiB/s", {}};
    for (const auto& [label, rounds] : figures) {
      const double median = report::Median(*rounds);
      chart.bars.push_back({label, median, *std::min_element(rounds->begin(), rounds->end()),
                            *std::max_element(rounds->begin(), rounds->end())});
    }
    return report::RenderBarChartSvg(chart);
  });
}

}  // namespace

void AddBandwidthCommand(CLI::App& app, const CommandContext& ctx) {
  auto options = std::make_shared<BandwidthOptions>();
  CLI::App* cmd = app.add_subcommand("bandwidth", "read, write and copy bandwidth (MeasureMemoryBandwidthEx)");
  cmd->add_option("--size", options->mib, "size of each of the two buffers in MiB")->check(SizeMiB(ctx.limits, 2));
  cmd->add_option("--passes", options->passes, "passes per phase, shared among the rounds")
      ->check(WholeIn(1, kMaxPasses));
  AddRoundsOption(cmd, options->rounds);
  AddCpuOption(cmd, ctx.limits, options->cpu);
  cmd->add_flag("--nt", options->nonTemporal, "non-temporal stores in the write and copy phases");
  cmd->add_flag("--flush", options->flush, "flush the buffer from the caches before each read pass");
  AddJsonFlag(cmd, options->json);
  AddOutputFileOption(cmd, "--svg", options->svg, "also draw the three figures as bars into this SVG file");
  cmd->callback([options, &ctx] { RunBandwidth(*options, ctx); });
}

}  // namespace probe
