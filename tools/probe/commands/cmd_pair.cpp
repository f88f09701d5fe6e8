#include <cstdint>
#include <cstdio>

#include "command_output.h"
#include "commands.h"
#include "measure_options.h"
#include "memprobe.h"

namespace probe {

namespace {

struct PairOptions {
  int cpu = 0;
  int responder = 1;
  int roundTrips = 1000;
  int samples = 200;
  bool json = false;
};

void RunPair(const PairOptions& o, const CommandContext& ctx) {
  Require(o.cpu != o.responder, "CPU and RESPONDER: both are " + std::to_string(o.cpu) +
                                    "; a hand-over needs two different logical processors");
  const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"MeasureCrossCcdPingPong"});
  auto measure = memprobe.Guarded<decltype(MeasureCrossCcdPingPong)>("MeasureCrossCcdPingPong");
  double median = 0, p95 = 0, p99 = 0;
  measure(o.roundTrips, o.cpu, o.responder, o.samples, &median, &p95, &p99);
  PrintJsonOrText(
      ctx, o.json,
      [&]() -> nlohmann::json {
        return {{"cpu", o.cpu},         {"responder", o.responder}, {"roundTrips", o.roundTrips},
                {"samples", o.samples}, {"medianNs", median},       {"p95Ns", p95},
                {"p99Ns", p99}};
      },
      [&] {
        std::printf("one-way hand-over, cpu %d <-> cpu %d, %s of %s\n", o.cpu, o.responder,
                    Counted(o.samples, "sample", "samples").c_str(),
                    Counted(o.roundTrips, "round trip", "round trips").c_str());
        std::printf("  median %10.2f ns\n  p95    %10.2f ns\n  p99    %10.2f ns\n", median, p95, p99);
      });
}

}  // namespace

void AddPairCommand(CLI::App& app, const CommandContext& ctx) {
  auto options = std::make_shared<PairOptions>();
  CLI::App* cmd =
      app.add_subcommand("pair", "one-way latency between two logical processors (MeasureCrossCcdPingPong)");
  cmd->add_option("CPU", options->cpu, "logical processor of the measuring thread")
      ->required()
      ->check(UsableProcessor(ctx.limits, false));
  cmd->add_option("RESPONDER", options->responder, "logical processor of the responder thread (not CPU)")
      ->required()
      ->check(UsableProcessor(ctx.limits, false));
  cmd->add_option("--round-trips", options->roundTrips, "round trips timed together as one sample")
      ->check(WholeIn(1, 1'000'000));
  cmd->add_option("--samples", options->samples, "number of samples")->check(WholeIn(1, 1'000'000));
  AddJsonFlag(cmd, options->json);
  cmd->callback([options, &ctx] { RunPair(*options, ctx); });
}

}  // namespace probe
