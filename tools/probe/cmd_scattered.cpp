#include <cstdint>
#include <cstdio>

#include "commands.h"
#include "library.h"
#include "measure_options.h"
#include "memprobe.h"
#include "workload_report.h"

namespace probe {

namespace {

struct ScatteredOptions {
  std::uint64_t mib = 256;
  int hops = 16;
  int samples = 1000;
  int cpu = 0;
  std::uint64_t window = 8192;
  std::int32_t seed = 1;
  double threshold = 100.0;
};

void RunScattered(const ScatteredOptions& o) {
  Library memprobe(L"memprobe.dll");
  auto measure = memprobe.GetGuarded<decltype(MeasureLocalScatteredPattern)>("MeasureLocalScatteredPattern");
  report::LocalScatteredFigures f{};
  measure(o.mib, o.hops, o.samples, o.cpu, o.window, o.seed, o.threshold, &f.localMedian, &f.scatteredMedian,
          &f.localP99, &f.scatteredP99, &f.localSlow, &f.scatteredSlow);
  std::printf("local vs scattered, %llu MiB, %llu-byte window, %d hops per sample, cpu %d\n",
              static_cast<unsigned long long>(o.mib), static_cast<unsigned long long>(o.window), o.hops, o.cpu);
  std::fputs(report::FormatLocalScattered(f, o.threshold).c_str(), stdout);
}

}  // namespace

void AddScatteredCommand(CLI::App& app) {
  auto options = std::make_shared<ScatteredOptions>();
  CLI::App* cmd = app.add_subcommand(
      "scattered", "cold loads inside one window vs scattered over a buffer (MeasureLocalScatteredPattern)");
  cmd->add_option("--mib", options->mib, "scattered buffer in MiB");
  cmd->add_option("--hops", options->hops, "dependent loads per sample");
  cmd->add_option("--samples", options->samples, "samples per pattern (the window caps the local ones)");
  AddCpuOption(cmd, options->cpu);
  cmd->add_option("--window", options->window, "window in bytes (0: 8192, at least 4096)");
  AddSeedOption(cmd, options->seed);
  cmd->add_option("--threshold", options->threshold, "ns per load above which a sample counts as slow");
  cmd->callback([options] { RunScattered(*options); });
}

}  // namespace probe
