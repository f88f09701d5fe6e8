/*
 * Registers the thrash subcommand and runs it once the command line is parsed. The parser fills a
 * shared options object, and the callback hands a copy of it to RunThrash. That binds the export,
 * calls it once a round and collects two figures per call, then prints them as JSON or as a table.
 */
#include <cstdint>
#include <cstdio>
#include <vector>

#include "command_output.h"
#include "commands.h"
#include "measure_options.h"
#include "memprobe.h"

namespace probe {

namespace {

struct ThrashOptions {
  std::uint64_t mib = 256;
  int passes = 4;
  int rounds = report::kDefaultRounds;
  int cpu = 0;
  std::int32_t seed = 1;
  bool json = false;
};

void RunThrash(ThrashOptions o, const CommandContext& ctx) {
  // From here on o.cpu is the processor chosen, so the measurement, the JSON and the heading all
  // name the same one.
  o.cpu = ChosenCpu(ctx.limits, o.cpu);
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"MeasureBankThrash"});
  auto measure = memprobe.Guarded<decltype(MeasureBankThrash)>("MeasureBankThrash");
  // The laps are shared among the rounds; each round is one call.
  const std::int32_t passes = PassesPerRound(o.passes, o.rounds);
  std::vector<double> ns, gibps;
  // With a single point every round has the same order, so the order seed 1 changes nothing;
  // o.seed goes to the export instead.
  MeasureInRounds(1, o.rounds, 1, [&](std::size_t, std::size_t) {
    double g = 0, n = 0;
    measure(o.mib, passes, o.cpu, o.seed, &g, &n);
    ns.push_back(n);
    gibps.push_back(g);
  });
  PrintJsonOrText(
      ctx, o.json,
      [&]() -> nlohmann::json {
        // Shares are rounded up, so both counts are recorded: 4 passes in 3 rounds give 2 a round,
        // 6 in all.
        return {
            {"sizeMiB", o.mib}, {"passes", o.passes}, {"rounds", o.rounds},         {"passesPerRound", passes},
            {"cpu", o.cpu},     {"seed", o.seed},     {"accessNs", RoundsJson(ns)}, {"lineGiBps", RoundsJson(gibps)}};
      },
      [&] {
        std::printf("bank thrash, %llu MiB, %s, cpu %d, seed %d\n", static_cast<unsigned long long>(o.mib),
                    Counted(o.passes, "pass", "passes").c_str(), o.cpu, o.seed);
        std::fputs(FigureTable({{"access", "ns", &ns}, {"64-byte lines", "GiB/s", &gibps}}, 3).c_str(), stdout);
      });
}

}  // namespace

void AddThrashCommand(CLI::App& app, const CommandContext& ctx) {
  // Shared because the parser writes to these fields, and the callback reads them, after this
  // function has returned.
  auto options = std::make_shared<ThrashOptions>();
  CLI::App* cmd = app.add_subcommand("thrash", "cold random dependent loads over a flushed buffer (MeasureBankThrash)");
  cmd->add_option("--size", options->mib, "buffer size in MiB")->check(SizeMiB(ctx.limits));
  cmd->add_option("--passes", options->passes,
                  "laps over the chain (at most 2^26 accesses, at least one lap), shared among the rounds")
      ->check(WholeIn(1, kMaxPasses));
  AddRoundsOption(cmd, options->rounds);
  AddCpuOption(cmd, ctx.limits, options->cpu);
  AddSeedOption(cmd, options->seed);
  AddJsonFlag(cmd, options->json);
  cmd->callback([options, &ctx] { RunThrash(*options, ctx); });
}

}  // namespace probe
