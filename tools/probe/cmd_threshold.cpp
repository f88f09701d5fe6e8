#include <cstdint>
#include <cstdio>

#include "commands.h"
#include "library.h"
#include "memprobe.h"

namespace probe {

namespace {

struct ThresholdOptions {
  std::uint64_t mib = 64;
  int hops = 16;
  int cpu = 0;
  std::int32_t seed = 1;
};

void RunThreshold(const ThresholdOptions& o) {
  Library memprobe(L"memprobe.dll");
  auto calibrate = memprobe.GetGuarded<decltype(CalibrateStableThreshold)>("CalibrateStableThreshold");
  const double ns = calibrate(o.mib, o.hops, o.cpu, o.seed);
  std::printf("stable threshold, %llu MiB, %d hops per sample, cpu %d: %.2f ns per hop\n",
              static_cast<unsigned long long>(o.mib), o.hops, o.cpu, ns);
}

}  // namespace

void AddThresholdCommand(CLI::App& app) {
  auto options = std::make_shared<ThresholdOptions>();
  CLI::App* cmd =
      app.add_subcommand("threshold", "median of 400,000 latency samples plus 5 ns (CalibrateStableThreshold)");
  cmd->add_option("--size", options->mib, "working set in MiB");
  cmd->add_option("--hops", options->hops, "dependent loads per sample");
  cmd->add_option("--cpu", options->cpu, "logical processor to pin to (negative: none)");
  cmd->add_option("--seed", options->seed, "chain seed (0: random)");
  cmd->callback([options] { RunThreshold(*options); });
}

}  // namespace probe
