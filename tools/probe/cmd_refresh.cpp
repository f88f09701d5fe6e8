#include <cstdint>
#include <cstdio>

#include "commands.h"
#include "library.h"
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
};

void RunRefresh(const RefreshOptions& o) {
  Library memprobe(L"memprobe.dll");
  auto measure = memprobe.GetGuarded<decltype(MeasureDramRefreshImpact)>("MeasureDramRefreshImpact");
  double p999 = 0, max = 0;
  measure(o.mib, o.samples, o.cpu, o.seed, &p999, &max);
  std::printf("DRAM refresh tail, %d single loads over %llu MiB, cpu %d\n", o.samples,
              static_cast<unsigned long long>(o.mib), o.cpu);
  std::fputs(report::FormatRefreshTail(p999, max).c_str(), stdout);
}

}  // namespace

void AddRefreshCommand(CLI::App& app) {
  auto options = std::make_shared<RefreshOptions>();
  CLI::App* cmd = app.add_subcommand("refresh", "tail of single-load latency (MeasureDramRefreshImpact)");
  cmd->add_option("--mib", options->mib, "buffer in MiB");
  cmd->add_option("--samples", options->samples, "single loads to time");
  AddCpuOption(cmd, options->cpu);
  AddSeedOption(cmd, options->seed);
  cmd->callback([options] { RunRefresh(*options); });
}

}  // namespace probe
