/*
 * Registers the threshold subcommand, whose callback runs RunThreshold on a copy of the parsed
 * options. Unlike the commands that measure in rounds, it makes one guarded call and reports the
 * single number that comes back, either as a JSON document or as one line of text.
 */
#include <cstdint>
#include <cstdio>

#include "command_output.h"
#include "commands.h"
#include "measure_options.h"
#include "memprobe.h"

namespace probe {

namespace {

struct ThresholdOptions {
  std::uint64_t mib = 64;
  int hops = 16;
  int cpu = 0;
  std::int32_t seed = 1;
  bool json = false;
};

void RunThreshold(ThresholdOptions o, const CommandContext& ctx) {
  o.cpu = ChosenCpu(ctx.limits, o.cpu);
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"CalibrateStableThreshold"});
  auto calibrate = memprobe.Guarded<decltype(CalibrateStableThreshold)>("CalibrateStableThreshold");
  // An exception raised in the DLL leaves this call as one of ours, before anything is printed.
  const double ns = calibrate(o.mib, o.hops, o.cpu, o.seed);
  PrintJsonOrText(
      ctx, o.json,
      [&]() -> nlohmann::json {
        return {{"sizeMiB", o.mib}, {"hops", o.hops}, {"cpu", o.cpu}, {"seed", o.seed}, {"thresholdNs", ns}};
      },
      [&] {
        std::printf("stable threshold, %llu MiB, %s per sample, cpu %d: %.2f ns per hop\n",
                    static_cast<unsigned long long>(o.mib), Counted(o.hops, "hop", "hops").c_str(), o.cpu, ns);
      });
}

}  // namespace

void AddThresholdCommand(CLI::App& app, const CommandContext& ctx) {
  // The callback's copy of this pointer keeps the options alive until the parse has filled them.
  auto options = std::make_shared<ThresholdOptions>();
  CLI::App* cmd =
      app.add_subcommand("threshold", "median of 400,000 latency samples plus 5 ns (CalibrateStableThreshold)");
  AddWorkingSetOptions(cmd, ctx.limits, options->mib, options->hops);
  AddCpuOption(cmd, ctx.limits, options->cpu);
  AddSeedOption(cmd, options->seed);
  AddJsonFlag(cmd, options->json);
  cmd->callback([options, &ctx] { RunThreshold(*options, ctx); });
}

}  // namespace probe
