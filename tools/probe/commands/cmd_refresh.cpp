#include <cstdint>
#include <cstdio>

#include "command_output.h"
#include "commands.h"
#include "measure_options.h"
#include "memprobe.h"
#include "workload_report.h"

namespace probe {

namespace {

struct RefreshOptions {
  std::uint64_t mib = 1024;
  int samples = 200000;
  int cpu = 0;
  std::int32_t seed = 1;
  bool json = false;
};

void RunRefresh(RefreshOptions o, const CommandContext& ctx) {
  o.cpu = ChosenCpu(ctx.limits, o.cpu);
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"MeasureDramRefreshImpact"});
  auto measure = memprobe.Guarded<decltype(MeasureDramRefreshImpact)>("MeasureDramRefreshImpact");
  double p999 = 0, max = 0;
  measure(o.mib, o.samples, o.cpu, o.seed, &p999, &max);
  PrintJsonOrText(
      ctx, o.json,
      [&]() -> nlohmann::json {
        return {{"sizeMiB", o.mib}, {"samples", o.samples}, {"cpu", o.cpu},
                {"seed", o.seed},   {"p999Ns", p999},       {"maxNs", max}};
      },
      [&] {
        std::printf("DRAM refresh tail, %s over %llu MiB, cpu %d\n",
                    Counted(o.samples, "single load", "single loads").c_str(), static_cast<unsigned long long>(o.mib),
                    o.cpu);
        std::fputs(report::FormatRefreshTail(p999, max).c_str(), stdout);
      });
}

}  // namespace

void AddRefreshCommand(CLI::App& app, const CommandContext& ctx) {
  auto options = std::make_shared<RefreshOptions>();
  CLI::App* cmd = app.add_subcommand("refresh", "tail of single-load latency (MeasureDramRefreshImpact)");
  cmd->add_option("--mib", options->mib, "buffer in MiB")->check(SizeMiB(ctx.limits));
  cmd->add_option("--samples", options->samples, "single loads to time")->check(WholeIn(1, kMaxSamples));
  AddCpuOption(cmd, ctx.limits, options->cpu);
  AddSeedOption(cmd, options->seed);
  AddJsonFlag(cmd, options->json);
  cmd->callback([options, &ctx] { RunRefresh(*options, ctx); });
}

}  // namespace probe
