#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "command_output.h"
#include "commands.h"
#include "measure_options.h"
#include "memprobe.h"
#include "workload_report.h"

namespace probe {

namespace {

struct StutterOptions {
  std::uint64_t mib = 64;
  int accesses = 1000;
  int workers = -1;  // all other processors
  int intensity = 100;
  int cpu = 0;
  int frames = 5000;
  bool json = false;
};

void RunStutter(StutterOptions o, const CommandContext& ctx) {
  o.cpu = ChosenCpu(ctx.limits, o.cpu);
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"MeasureGameSimStutter"});
  auto measure = memprobe.Guarded<decltype(MeasureGameSimStutter)>("MeasureGameSimStutter");
  const int workers = o.workers >= 0 ? o.workers : OtherProcessors(ctx.limits);
  report::StutterFigures f{workers, o.intensity, 0, 0, 0};
  measure(o.mib, o.accesses, workers, o.intensity, o.cpu, o.frames, &f.medianNs, &f.p99Ns, &f.stutterPercent);
  PrintJsonOrText(
      ctx, o.json,
      [&]() -> nlohmann::json {
        return {{"sizeMiB", o.mib},
                {"accesses", o.accesses},
                {"workers", workers},
                {"intensityPercent", o.intensity},
                {"cpu", o.cpu},
                {"frames", o.frames},
                {"medianNs", f.medianNs},
                {"p99Ns", f.p99Ns},
                {"stutterPercent", f.stutterPercent}};
      },
      [&] {
        std::printf("game-simulation frames of %s over %llu MiB, cpu %d, %s\n",
                    Counted(o.accesses, "access", "accesses").c_str(), static_cast<unsigned long long>(o.mib), o.cpu,
                    Counted(o.frames, "frame", "frames").c_str());
        std::fputs(report::FormatStutter(f).c_str(), stdout);
      });
}

}  // namespace

void AddStutterCommand(CLI::App& app, const CommandContext& ctx) {
  auto options = std::make_shared<StutterOptions>();
  CLI::App* cmd = app.add_subcommand(
      "stutter", "frame times of a dependent-load walk under background copying (MeasureGameSimStutter)");
  cmd->add_option("--mib", options->mib, "simulation buffer in MiB")->check(SizeMiB(ctx.limits));
  cmd->add_option("--accesses", options->accesses, "dependent loads per frame")->check(WholeIn(1, 1'000'000));
  cmd->add_option("--workers", options->workers, "background copy threads (-1: every other processor)")
      ->check(WholeIn(-1, 256));
  cmd->add_option("--intensity", options->intensity, "background intensity in percent (100: no pauses)")
      ->check(WholeIn(0, 100));
  AddCpuOption(cmd, ctx.limits, options->cpu, "logical processor of the measuring thread (-1: not pinned)");
  cmd->add_option("--frames", options->frames, "frames to time")->check(WholeIn(1000, 10'000'000));
  AddJsonFlag(cmd, options->json);
  cmd->callback([options, &ctx] { RunStutter(*options, ctx); });
}

}  // namespace probe
