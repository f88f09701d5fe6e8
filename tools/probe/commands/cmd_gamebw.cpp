/*
 * Measures write, read and copy bandwidth with threads over a range of logical processors, through
 * GameLikeBandwidth in memprobe.dll. Parsing fills a shared options object, which the callback
 * hands to RunGameBandwidth. That settles and checks the processor range before it asks for the
 * DLL, splits the passes among the rounds and gathers one figure per phase and round. The JSON and
 * the text output are both built from these same vectors.
 */
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "command_output.h"
#include "commands.h"
#include "measure_options.h"
#include "memprobe.h"

namespace probe {

namespace {

struct GameBandwidthOptions {
  std::uint64_t mib = 1024;
  int passes = 4;
  int rounds = report::kDefaultRounds;
  int first = 0;
  // A negative value marks the option as not given; RunGameBandwidth replaces it before the range
  // is checked or measured.
  int last = -1;  // the process's highest processor
  bool flush = false;
  bool json = false;
};

void RunGameBandwidth(const GameBandwidthOptions& o, const CommandContext& ctx) {
  const int last = o.last >= 0 ? o.last : DefaultProcessor(ctx.limits);
  // These two rules span both options, so the checks on the single options cannot cover them. This
  // one comes first, so the difference taken below is not negative.
  Require(o.first <= last, "--first " + std::to_string(o.first) + " and --last " + std::to_string(last) +
                               ": --first must not be above --last");
  // The range includes both ends: 0 to 63 differs by 63 and passes as 64 processors, while 0 to 64
  // is refused.
  Require(last - o.first < 64, "--first " + std::to_string(o.first) + " and --last " + std::to_string(last) +
                                   ": at most 64 processors at once");
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"GameLikeBandwidth"});
  auto measure = memprobe.Guarded<decltype(GameLikeBandwidth)>("GameLikeBandwidth");
  // The passes are shared among the rounds; each round is one call.
  const std::int32_t passes = PassesPerRound(o.passes, o.rounds);
  // A round appends one value to each vector, so equal positions belong to the same call.
  std::vector<double> read, write, copy;
  // There is a single item to measure, so the fixed seed has no order to change; only the number
  // of rounds matters.
  MeasureInRounds(1, o.rounds, 1, [&](std::size_t, std::size_t) {
    double r = 0, w = 0, c = 0;
    measure(o.mib, passes, o.first, last, o.flush, &r, &w, &c);
    read.push_back(r);
    write.push_back(w);
    copy.push_back(c);
  });
  PrintJsonOrText(
      ctx, o.json,
      [&]() -> nlohmann::json {
        // passes is the number asked for, passesPerRound what a single call was given. last is the
        // settled processor, not the -1 of an option left out.
        return {{"sizeMiB", o.mib},
                {"passes", o.passes},
                {"rounds", o.rounds},
                {"passesPerRound", passes},
                {"first", o.first},
                {"last", last},
                {"flush", o.flush},
                {"readGiBps", RoundsJson(read)},
                {"writeGiBps", RoundsJson(write)},
                {"copyGiBps", RoundsJson(copy)}};
      },
      [&] {
        std::printf("game-like bandwidth, %llu MiB over processors %d-%d, %s%s\n",
                    static_cast<unsigned long long>(o.mib), o.first, last, Counted(o.passes, "pass", "passes").c_str(),
                    o.flush ? ", flushed before read" : "");
        std::fputs(
            FigureTable({{"write", "GiB/s", &write}, {"read", "GiB/s", &read}, {"copy", "GiB/s", &copy}}, 2).c_str(),
            stdout);
        std::printf("(copy: the bytes read plus those written)\n");
      });
}

}  // namespace

void AddGameBandwidthCommand(CLI::App& app, const CommandContext& ctx) {
  auto options = std::make_shared<GameBandwidthOptions>();
  CLI::App* cmd =
      app.add_subcommand("gamebw", "threads through shuffled 256-byte blocks: write, read, copy (GameLikeBandwidth)");
  cmd->add_option("--mib", options->mib, "memory shared out among the workers, in MiB")->check(SizeMiB(ctx.limits, 2));
  cmd->add_option("--passes", options->passes, "passes per worker and phase, shared among the rounds")
      ->check(WholeIn(1, kMaxPasses));
  AddRoundsOption(cmd, options->rounds);
  cmd->add_option("--first", options->first, "first logical processor (not above --last)")
      ->check(Processor(ctx.limits, false));
  // The default text only appears in the help; the field itself stays -1 until the command runs.
  cmd->add_option("--last", options->last, "last logical processor, at most 63 above --first")
      ->check(Processor(ctx.limits, false))
      ->default_str(std::to_string(DefaultProcessor(ctx.limits)) + ", the highest this process may use");
  cmd->add_flag("--flush", options->flush, "evict the buffers from the caches before the read phase");
  AddJsonFlag(cmd, options->json);
  cmd->callback([options, &ctx] { RunGameBandwidth(*options, ctx); });
}

}  // namespace probe
