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

struct SamplesOptions {
  std::uint64_t mib = 64;
  int hops = 16;
  int samples = 100000;
  double thresholdNs = 150;
  int cpu = 0;
  std::int32_t seed = 1;
  bool json = false;
  std::string csv;
};

void RunSamples(SamplesOptions o, const CommandContext& ctx) {
  o.cpu = ChosenCpu(ctx.limits, o.cpu);
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"MeasureLatencyHistogram"});
  auto measure = memprobe.Guarded<decltype(MeasureLatencyHistogram)>("MeasureLatencyHistogram");
  std::vector<double> samples(static_cast<std::size_t>(o.samples), 0.0);
  report::SampleSummary s;
  s.samples = o.samples;
  s.thresholdNs = o.thresholdNs;
  measure(o.mib, o.hops, o.samples, o.cpu, o.seed, o.thresholdNs, samples.data(), &s.minNs, &s.maxNs, &s.stdDevNs,
          &s.aboveThreshold, &s.medianNs, &s.p95Ns, &s.p99Ns);

  PrintJsonOrText(
      ctx, o.json,
      [&]() -> nlohmann::json {
        return {
            {"sizeMiB", o.mib},         {"hops", o.hops},   {"samples", o.samples},   {"cpu", o.cpu},
            {"seed", o.seed},           {"minNs", s.minNs}, {"medianNs", s.medianNs}, {"p95Ns", s.p95Ns},
            {"p99Ns", s.p99Ns},         {"maxNs", s.maxNs}, {"stdDevNs", s.stdDevNs}, {"thresholdNs", o.thresholdNs},
            {"above", s.aboveThreshold}};
      },
      [&] {
        std::printf("latency samples, %llu MiB, %s per sample, cpu %d, seed %d\n",
                    static_cast<unsigned long long>(o.mib), Counted(o.hops, "hop", "hops").c_str(), o.cpu, o.seed);
        std::printf("%s", report::FormatSampleSummary(s).c_str());
      });
  WriteIfAsked(o.csv, [&] { return report::FormatSamplesCsv(samples); });
}

}  // namespace

void AddSamplesCommand(CLI::App& app, const CommandContext& ctx) {
  auto options = std::make_shared<SamplesOptions>();
  CLI::App* cmd = app.add_subcommand("samples", "raw latency samples and their statistics (MeasureLatencyHistogram)");
  AddWorkingSetOptions(cmd, ctx.limits, options->mib, options->hops);
  cmd->add_option("--samples", options->samples, "number of samples")->check(WholeIn(1, kMaxSamples));
  cmd->add_option("--threshold", options->thresholdNs, "count the samples above this many ns per hop")
      ->check(RealIn(0, 1e9));
  AddCpuOption(cmd, ctx.limits, options->cpu);
  AddSeedOption(cmd, options->seed);
  AddJsonFlag(cmd, options->json);
  AddOutputFileOption(cmd, "--csv", options->csv, "also write every sample, in measurement order, to this CSV file");
  cmd->callback([options, &ctx] { RunSamples(*options, ctx); });
}

}  // namespace probe
