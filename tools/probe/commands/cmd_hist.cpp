/*
 * Sorts latency samples into equal bins through MeasureLatencyDistribution in memprobe.dll and
 * shows them as JSON, text or an SVG drawing. The callback passes the parsed options to RunHist,
 * which checks the range, settles the CPU and lays out the bins. One call to the DLL then fills a
 * single histogram object, and all outputs are drawn from it, so they describe the same samples.
 */
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command_output.h"
#include "commands.h"
#include "latency_report.h"
#include "measure_options.h"
#include "memprobe.h"

namespace probe {

namespace {

struct HistOptions {
  std::uint64_t mib = 64;
  int hops = 16;
  int samples = 100000;
  double minNs = 0, maxNs = 300;
  int bins = 60;
  double thresholdNs = 150;
  int cpu = 0;
  std::int32_t seed = 1;
  bool json = false;
  std::string svg;
};

// Takes its own copy of the options, as the CPU is replaced by the one chosen below.
void RunHist(HistOptions o, const CommandContext& ctx) {
  // The comparison is strict, so the range and with it the bin width stay above zero.
  Require(o.minNs < o.maxNs,
          "--min " + Shown(o.minNs) + " and --max " + Shown(o.maxNs) + ": --min must be below --max");
  o.cpu = ChosenCpu(ctx.limits, o.cpu);
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"MeasureLatencyDistribution"});
  auto measure = memprobe.Guarded<decltype(MeasureLatencyDistribution)>("MeasureLatencyDistribution");
  // The DLL gets the edges and the bin count but returns no bin width, so the width is worked out
  // here and must follow the DLL's own rule, or the labels would not fit the counts. 0 to 300 ns
  // in 60 bins gives 5 ns per bin; 10 to 10.5 ns counts as 100 ns and gives about 1.67.
  report::LatencyHistogram h;
  h.minNs = o.minNs;
  // memprobe takes a range of 1 ns or less as 100 ns.
  h.widthNs = (o.maxNs - o.minNs > 1.0 ? o.maxNs - o.minNs : 100.0) / o.bins;
  // The call below writes through data(), so the vector must have its full length of o.bins by
  // then.
  h.counts.assign(static_cast<std::size_t>(o.bins), 0);
  h.thresholdNs = o.thresholdNs;
  measure(o.mib, o.hops, o.samples, o.cpu, o.seed, o.minNs, o.maxNs, o.bins, h.counts.data(), &h.sampleMinNs,
          &h.sampleMaxNs, &h.sampleMeanNs, &h.aboveThreshold, o.thresholdNs);

  PrintJsonOrText(
      ctx, o.json,
      [&]() -> nlohmann::json {
        // minNs and maxNs are the smallest and largest sample, not the --min and --max given; the
        // axis is described by binMinNs and binWidthNs.
        return {{"sizeMiB", o.mib},
                {"hops", o.hops},
                {"samples", o.samples},
                {"cpu", o.cpu},
                {"seed", o.seed},
                {"minNs", h.sampleMinNs},
                {"maxNs", h.sampleMaxNs},
                {"meanNs", h.sampleMeanNs},
                {"thresholdNs", o.thresholdNs},
                {"above", h.aboveThreshold},
                {"binMinNs", h.minNs},
                {"binWidthNs", h.widthNs},
                {"bins", h.counts}};
      },
      [&] {
        std::printf("latency distribution, %llu MiB, %s per sample, %s, cpu %d, seed %d\n",
                    static_cast<unsigned long long>(o.mib), Counted(o.hops, "hop", "hops").c_str(),
                    Counted(o.samples, "sample", "samples").c_str(), o.cpu, o.seed);
        std::printf("%s", report::FormatHistogramText(h).c_str());
      });
  WriteIfAsked(o.svg, [&] {
    const std::string title =
        "Latency per hop, " + std::to_string(o.mib) + " MiB, " + std::to_string(o.hops) + " hops per sample";
    return report::RenderHistogramSvg(h, title);
  });
}

}  // namespace

void AddHistCommand(CLI::App& app, const CommandContext& ctx) {
  auto options = std::make_shared<HistOptions>();
  CLI::App* cmd = app.add_subcommand("hist", "binned latency distribution (MeasureLatencyDistribution)");
  AddWorkingSetOptions(cmd, ctx.limits, options->mib, options->hops);
  cmd->add_option("--samples", options->samples, "number of samples")->check(WholeIn(1, kMaxSamples));
  cmd->add_option("--min", options->minNs, "lower edge of the first bin, ns per hop (below --max)")
      ->check(RealIn(0, 1e9));
  cmd->add_option("--max", options->maxNs, "upper edge of the last bin, ns per hop (above --min)")
      ->check(RealIn(0, 1e9, true));
  // At least one bin, as RunHist divides the range by this number.
  cmd->add_option("--bins", options->bins, "number of bins")->check(WholeIn(1, 100'000));
  cmd->add_option("--threshold", options->thresholdNs, "count the samples above this many ns per hop")
      ->check(RealIn(0, 1e9));
  AddCpuOption(cmd, ctx.limits, options->cpu);
  AddSeedOption(cmd, options->seed);
  AddJsonFlag(cmd, options->json);
  AddOutputFileOption(cmd, "--svg", options->svg, "also draw the histogram with the threshold into this SVG file");
  cmd->callback([options, &ctx] { RunHist(*options, ctx); });
}

}  // namespace probe
