/*
 * Registers the turnaround subcommand, which measures bandwidth for each chosen mix of reads and
 * writes. RunTurnaround visits the modes in a seeded order, round by round, and files each result
 * under the mode's position in the list. Both output forms then walk the list in the order the
 * user gave, whatever order the rounds took.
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

struct TurnaroundOptions {
  std::uint64_t mib = 256;
  std::vector<int> modes{0, 1, 2};
  int passes = 4;
  int rounds = report::kDefaultRounds;
  std::int32_t seed = 1;
  int cpu = 0;
  bool json = false;
};

void RunTurnaround(TurnaroundOptions o, const CommandContext& ctx) {
  o.cpu = ChosenCpu(ctx.limits, o.cpu);
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"MeasureRwTurnaround"});
  auto measure = memprobe.Guarded<decltype(MeasureRwTurnaround)>("MeasureRwTurnaround");
  // Each round takes every mode once, in its own order drawn from the seed;
  // the passes are shared among the rounds.
  const std::int32_t passes = PassesPerRound(o.passes, o.rounds);
  // Indexed by position in o.modes, not by mode number: with --modes 2,0 the figures of mode 2 are
  // in gibps[0]. A mode given twice thus gets two separate series.
  std::vector<std::vector<double>> gibps(o.modes.size());
  // The seed only orders the modes here; the export does not receive it.
  MeasureInRounds(o.modes.size(), o.rounds, static_cast<std::uint32_t>(o.seed),
                  [&](std::size_t i, std::size_t) { gibps[i].push_back(measure(o.mib, o.modes[i], passes, o.cpu)); });
  // Indexed by the mode number itself, so this needs an entry for every mode that the check on
  // --modes lets through, now 0 to 2.
  const char* const ratios[] = {"1:1", "2:1", "4:1"};
  PrintJsonOrText(
      ctx, o.json,
      [&]() -> nlohmann::json {
        nlohmann::json out = {{"sizeMiB", o.mib},         {"passes", o.passes}, {"rounds", o.rounds},
                              {"passesPerRound", passes}, {"seed", o.seed},     {"cpu", o.cpu}};
        out["modes"] = nlohmann::json::array();
        for (std::size_t i = 0; i < o.modes.size(); ++i) {
          out["modes"].push_back(
              {{"mode", o.modes[i]}, {"readsToWrites", ratios[o.modes[i]]}, {"bandwidthGiBps", RoundsJson(gibps[i])}});
        }
        return out;
      },
      [&] {
        std::printf("read/write turnaround, %llu MiB each way, %s, cpu %d\n", static_cast<unsigned long long>(o.mib),
                    Counted(o.passes, "pass", "passes").c_str(), o.cpu);
        std::vector<std::string> labels;
        for (const int mode : o.modes) labels.push_back("mode " + std::to_string(mode) + ", " + ratios[mode]);
        std::vector<FigureRow> rows;
        // Each row points to its series rather than copying it, so gibps must stay alive and
        // unmoved until the table is formatted.
        for (std::size_t i = 0; i < o.modes.size(); ++i) rows.push_back({labels[i], "GiB/s", &gibps[i]});
        std::fputs(FigureTable(rows, 2).c_str(), stdout);
      });
}

}  // namespace

void AddTurnaroundCommand(CLI::App& app, const CommandContext& ctx) {
  auto options = std::make_shared<TurnaroundOptions>();
  CLI::App* cmd = app.add_subcommand("turnaround", "reads interleaved with streaming writes (MeasureRwTurnaround)");
  cmd->add_option("--mib", options->mib, "size of each of the two buffers in MiB")->check(SizeMiB(ctx.limits, 2));
  cmd->add_option("--modes", options->modes, "0 = 1:1, 1 = 2:1, 2 = 4:1 reads to writes")
      ->delimiter(',')
      ->check(WholeIn(0, 2));
  cmd->add_option("--passes", options->passes, "passes over the buffers, shared among the rounds")
      ->check(WholeIn(1, kMaxPasses));
  AddRoundsOption(cmd, options->rounds);
  AddSeedOption(cmd, options->seed, "the rounds' order of the modes (0: random)");
  AddCpuOption(cmd, ctx.limits, options->cpu);
  AddJsonFlag(cmd, options->json);
  cmd->callback([options, &ctx] { RunTurnaround(*options, ctx); });
}

}  // namespace probe
