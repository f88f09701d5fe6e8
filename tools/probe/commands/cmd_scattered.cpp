#include <cstdint>
#include <cstdio>

#include "command_output.h"
#include "commands.h"
#include "measure_options.h"
#include "memprobe.h"
#include "workload_report.h"

namespace probe {

namespace {

struct ScatteredOptions {
  std::uint64_t mib = 256;
  int hops = 16;
  int samples = 1000;
  int cpu = 0;
  std::uint64_t window = 8192;
  std::int32_t seed = 1;
  double threshold = 100.0;
  bool json = false;
};

void RunScattered(ScatteredOptions o, const CommandContext& ctx) {
  const std::uint64_t window = o.window == 0 ? 8192 : o.window;
  Require(window * 4 <= (o.mib << 20), "--window " + std::to_string(o.window) + " and --mib " + std::to_string(o.mib) +
                                           ": the buffer must hold at least four windows");
  o.cpu = ChosenCpu(ctx.limits, o.cpu);
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"MeasureLocalScatteredPattern"});
  auto measure = memprobe.Guarded<decltype(MeasureLocalScatteredPattern)>("MeasureLocalScatteredPattern");
  report::LocalScatteredFigures f{};
  measure(o.mib, o.hops, o.samples, o.cpu, o.window, o.seed, o.threshold, &f.localMedian, &f.scatteredMedian,
          &f.localP99, &f.scatteredP99, &f.localSlow, &f.scatteredSlow);
  PrintJsonOrText(
      ctx, o.json,
      [&]() -> nlohmann::json {
        return {{"sizeMiB", o.mib},
                {"windowBytes", window},
                {"hops", o.hops},
                {"samples", o.samples},
                {"cpu", o.cpu},
                {"seed", o.seed},
                {"thresholdNs", o.threshold},
                {"localMedianNs", f.localMedian},
                {"scatteredMedianNs", f.scatteredMedian},
                {"localP99Ns", f.localP99},
                {"scatteredP99Ns", f.scatteredP99},
                {"localSlow", f.localSlow},
                {"scatteredSlow", f.scatteredSlow}};
      },
      [&] {
        std::printf("local vs scattered, %llu MiB, %llu-byte window, %s per sample, cpu %d\n",
                    static_cast<unsigned long long>(o.mib), static_cast<unsigned long long>(window),
                    Counted(o.hops, "hop", "hops").c_str(), o.cpu);
        std::fputs(report::FormatLocalScattered(f, o.threshold).c_str(), stdout);
      });
}

}  // namespace

void AddScatteredCommand(CLI::App& app, const CommandContext& ctx) {
  auto options = std::make_shared<ScatteredOptions>();
  CLI::App* cmd = app.add_subcommand(
      "scattered", "cold loads inside one window vs scattered over a buffer (MeasureLocalScatteredPattern)");
  cmd->add_option("--mib", options->mib, "scattered buffer in MiB (at least four windows)")->check(SizeMiB(ctx.limits));
  cmd->add_option("--hops", options->hops, "dependent loads per sample")->check(WholeIn(1, kMaxHops));
  cmd->add_option("--samples", options->samples, "samples per pattern (the window caps the local ones)")
      ->check(WholeIn(1, kMaxSamples));
  AddCpuOption(cmd, ctx.limits, options->cpu);
  cmd->add_option("--window", options->window, "window in bytes (0: 8192)")
      ->check(ZeroOrWholeIn(4096, std::int64_t{1} << 30));
  AddSeedOption(cmd, options->seed);
  cmd->add_option("--threshold", options->threshold, "ns per load above which a sample counts as slow")
      ->check(RealIn(0, 1e9));
  AddJsonFlag(cmd, options->json);
  cmd->callback([options, &ctx] { RunScattered(*options, ctx); });
}

}  // namespace probe
