#include <cstdint>
#include <cstdio>

#include "command_output.h"
#include "commands.h"
#include "measure_options.h"
#include "memprobe.h"

namespace probe {

namespace {

struct ThrashOptions {
  std::uint64_t mib = 256;
  int passes = 4;
  int cpu = 0;
  std::int32_t seed = 1;
  bool json = false;
};

void RunThrash(ThrashOptions o, const CommandContext& ctx) {
  o.cpu = ChosenCpu(ctx.limits, o.cpu);
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"MeasureBankThrash"});
  auto measure = memprobe.Guarded<decltype(MeasureBankThrash)>("MeasureBankThrash");
  double gibps = 0, ns = 0;
  measure(o.mib, o.passes, o.cpu, o.seed, &gibps, &ns);
  PrintJsonOrText(
      ctx, o.json,
      [&]() -> nlohmann::json {
        return {{"sizeMiB", o.mib}, {"passes", o.passes}, {"cpu", o.cpu},
                {"seed", o.seed},   {"accessNs", ns},     {"lineGiBps", gibps}};
      },
      [&] {
        std::printf("bank thrash, %llu MiB, %s, cpu %d, seed %d\n", static_cast<unsigned long long>(o.mib),
                    Counted(o.passes, "pass", "passes").c_str(), o.cpu, o.seed);
        std::printf("%10.2f ns per access\n%10.3f GiB/s of 64-byte lines\n", ns, gibps);
      });
}

}  // namespace

void AddThrashCommand(CLI::App& app, const CommandContext& ctx) {
  auto options = std::make_shared<ThrashOptions>();
  CLI::App* cmd = app.add_subcommand("thrash", "cold random dependent loads over a flushed buffer (MeasureBankThrash)");
  cmd->add_option("--size", options->mib, "buffer size in MiB")->check(SizeMiB(ctx.limits));
  cmd->add_option("--passes", options->passes, "laps over the chain (at most 2^26 accesses, at least one lap)")
      ->check(WholeIn(1, kMaxPasses));
  AddCpuOption(cmd, ctx.limits, options->cpu);
  AddSeedOption(cmd, options->seed);
  AddJsonFlag(cmd, options->json);
  cmd->callback([options, &ctx] { RunThrash(*options, ctx); });
}

}  // namespace probe
