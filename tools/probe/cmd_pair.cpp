#include <cstdint>
#include <cstdio>

#include "commands.h"
#include "library.h"
#include "memprobe.h"

namespace probe {

namespace {

struct PairOptions {
  int cpu = 0;
  int responder = 1;
  int roundTrips = 1000;
  int samples = 200;
};

void RunPair(const PairOptions& o) {
  Library memprobe(L"memprobe.dll");
  auto measure = memprobe.GetGuarded<decltype(MeasureCrossCcdPingPong)>("MeasureCrossCcdPingPong");
  double median = 0, p95 = 0, p99 = 0;
  measure(o.roundTrips, o.cpu, o.responder, o.samples, &median, &p95, &p99);
  std::printf("one-way hand-over, cpu %d <-> cpu %d, %d samples of %d round trips\n", o.cpu, o.responder, o.samples,
              o.roundTrips);
  std::printf("  median %10.2f ns\n  p95    %10.2f ns\n  p99    %10.2f ns\n", median, p95, p99);
}

}  // namespace

void AddPairCommand(CLI::App& app) {
  auto options = std::make_shared<PairOptions>();
  CLI::App* cmd =
      app.add_subcommand("pair", "one-way latency between two logical processors (MeasureCrossCcdPingPong)");
  cmd->add_option("CPU", options->cpu, "logical processor of the measuring thread")->required();
  cmd->add_option("RESPONDER", options->responder, "logical processor of the responder thread")->required();
  cmd->add_option("--round-trips", options->roundTrips, "round trips timed together as one sample");
  cmd->add_option("--samples", options->samples, "number of samples");
  cmd->callback([options] { RunPair(*options); });
}

}  // namespace probe
