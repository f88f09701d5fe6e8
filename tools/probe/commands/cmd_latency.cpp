/*
 * Measures load latency for a ladder of working-set sizes through MeasureLatency in memprobe.dll.
 * RunLatency settles the CPU and the sizes, works out the passes per size and then lets
 * MeasureInRounds call back for one size and round at a time. Sizes, passes and results are
 * parallel vectors with the same index, whatever order the rounds take. The JSON, the table and
 * the SVG drawing are made from these vectors once all rounds are done.
 */
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command_output.h"
#include "commands.h"
#include "measure_options.h"
#include "machine_info.h"
#include "memprobe.h"
#include "rounds.h"
#include "run_plan.h"
#include "statistics.h"
#include "svg_plot.h"

namespace probe {

namespace {

struct LatencyOptions {
  std::vector<std::uint64_t> sizes;  // empty: the short ladder for this machine's caches
  int passes = 0;                    // 0: from the load budget
  std::uint64_t budget = report::kLadderLoadBudget;
  int rounds = report::kDefaultRounds;
  int cpu = 0;
  // Serves two purposes: it is passed to the DLL for the chain, and it sets the order of sizes
  // within the rounds.
  std::int32_t seed = 1;
  bool json = false;
  std::string svg;
};

void RunLatency(LatencyOptions o, const CommandContext& ctx) {
  o.cpu = ChosenCpu(ctx.limits, o.cpu);
  // The machine's cache size is needed only for the default ladder; sizes given by the user are
  // taken as they are.
  if (o.sizes.empty()) {
    o.sizes = report::ShortLadderSizes(LastLevelBytes(ctx.machine()));
  }
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"MeasureLatency", "TestGetTscFrequency"});
  auto measure = memprobe.Guarded<decltype(MeasureLatency)>("MeasureLatency");
  auto frequency = memprobe.Guarded<decltype(TestGetTscFrequency)>("TestGetTscFrequency");
  const double hz = frequency();

  // A small chain is walked many times, a large one once or twice: every
  // size gets about the same number of timed loads, shared among the rounds.
  // Each round takes every size once, in its own order drawn from the seed,
  // so a size's rounds spread over the whole run.
  std::vector<std::int32_t> passes;  // per round
  // A given --passes is split the same way for every size. Otherwise a round gets its share of the
  // budget, and the passes follow from that share and the size.
  for (const std::uint64_t mib : o.sizes) {
    passes.push_back(o.passes > 0 ? PassesPerRound(o.passes, o.rounds)
                                  : report::PassesForBudget(
                                        mib, report::ShareOfRound(o.budget, static_cast<std::size_t>(o.rounds))));
  }
  // One inner vector per size, which gains one value per round.
  std::vector<std::vector<double>> ns(o.sizes.size());
  // Counts calls over all rounds. The index i cannot show progress, as the sizes come in a drawn
  // order. With 5 sizes, step 7 gives 7 % 5 + 1 = 3, the third measurement of round 2.
  std::size_t step = 0;
  MeasureInRounds(o.sizes.size(), o.rounds, static_cast<std::uint32_t>(o.seed), [&](std::size_t i, std::size_t r) {
    ShowProgress("round " + std::to_string(r + 1) + "/" + std::to_string(o.rounds) + ", measuring " +
                 std::to_string(step % o.sizes.size() + 1) + "/" + std::to_string(o.sizes.size()) + ": " +
                 std::to_string(o.sizes[i]) + " MiB...");
    ++step;
    ns[i].push_back(measure(o.sizes[i], passes[i], o.cpu, o.seed));
  });
  // The progress line must be gone before the results are printed, or the two could run together.
  ClearProgressLine();

  PrintJsonOrText(
      ctx, o.json,
      [&] {
        nlohmann::json out = {{"cpu", o.cpu}, {"seed", o.seed}, {"rounds", o.rounds}};
        // Only the setting that decided the passes is reported: a fixed number, or the budget. The
        // resulting passes per round stand with each point either way.
        if (o.passes > 0) {
          out["passes"] = o.passes;
        } else {
          out["loadBudget"] = o.budget;
        }
        out["points"] = nlohmann::json::array();
        for (std::size_t i = 0; i < ns.size(); ++i) {
          out["points"].push_back(
              {{"sizeMiB", o.sizes[i]}, {"passesPerRound", passes[i]}, {"latencyNs", RoundsJson(ns[i])}});
        }
        return out;
      },
      [&] {
        std::printf("latency ladder, cpu %d, seed %d, TSC %.3f GHz\n", o.cpu, o.seed, hz / 1e9);
        std::printf("%10s  %8s  %12s  %6s  %s\n", "MiB", "passes", "ns per load", "rounds", IntervalHeading().c_str());
        for (std::size_t i = 0; i < ns.size(); ++i) {
          std::printf("%10llu  %8d  %12s  %6zu  %s\n", static_cast<unsigned long long>(o.sizes[i]), passes[i],
                      MedianText(ns[i], 2).c_str(), ns[i].size(), IntervalText(ns[i], 2).c_str());
        }
      },
      hz);

  // The drawing uses the median of a size's rounds, as the table does, so a single slow round does
  // not shift a point much.
  WriteIfAsked(o.svg, [&] {
    report::LinePlot plot{"Load latency by working-set size", "working set (MiB, log scale)", "ns per load", true, {}};
    report::Series series{"cpu " + std::to_string(o.cpu), {}};
    for (std::size_t i = 0; i < ns.size(); ++i) {
      series.points.emplace_back(static_cast<double>(o.sizes[i]), report::Median(ns[i]));
    }
    plot.series.push_back(series);
    return report::RenderLinePlotSvg(plot);
  });
}

}  // namespace

void AddLatencyCommand(CLI::App& app, const CommandContext& ctx) {
  auto options = std::make_shared<LatencyOptions>();
  CLI::App* cmd = app.add_subcommand("latency", "pointer-chase latency ladder (MeasureLatency)");
  cmd->add_option("--sizes", options->sizes,
                  "working-set sizes in MiB, comma-separated (default: powers of four from 1 MiB below the "
                  "last-level cache, then four times it, at least 128 MiB)")
      ->delimiter(',')
      ->check(SizeMiB(ctx.limits))
      ->default_str("the short ladder for this machine's caches");
  // 0 cannot be given, so in RunLatency it can only mean that the option was left out. The default
  // texts here and for --sizes are for the help and do not fill the fields.
  cmd->add_option("--passes", options->passes, "timed passes per size, shared among the rounds")
      ->check(WholeIn(1, kMaxPasses))
      ->default_str("from --budget");
  // The limit is shifted as a 64-bit value, since a plain int cannot hold 2 to the power of 40.
  cmd->add_option("--budget", options->budget, "timed loads per size that the passes of its rounds add up to at least")
      ->check(WholeIn(1, std::int64_t{1} << 40));
  AddRoundsOption(cmd, options->rounds);
  AddCpuOption(cmd, ctx.limits, options->cpu);
  cmd->add_option("--seed", options->seed, "chain seed and the rounds' order (0: random each size)");
  AddJsonFlag(cmd, options->json);
  AddOutputFileOption(cmd, "--svg", options->svg, "also draw the ladder into this SVG file");
  cmd->callback([options, &ctx] { RunLatency(*options, ctx); });
}

}  // namespace probe
