#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "commands.h"
#include "library.h"
#include "memprobe.h"
#include "workload_report.h"

namespace probe {

namespace {

struct StutterOptions {
  std::uint64_t mib = 64;
  int accesses = 1000;
  int workers = -1;  // all other processors
  int intensity = 100;
  int cpu = 0;
  int frames = 5000;
};

int OtherProcessors() {
  DWORD_PTR process = 0, system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
  const int count = __builtin_popcountll(process);
  return count > 1 ? count - 1 : 0;
}

void RunStutter(const StutterOptions& o) {
  Library memprobe(L"memprobe.dll");
  auto measure = memprobe.GetGuarded<decltype(MeasureGameSimStutter)>("MeasureGameSimStutter");
  const int workers = o.workers >= 0 ? o.workers : OtherProcessors();
  report::StutterFigures f{workers, o.intensity, 0, 0, 0};
  measure(o.mib, o.accesses, workers, o.intensity, o.cpu, o.frames, &f.medianNs, &f.p99Ns, &f.stutterPercent);
  std::printf("game-simulation frames of %d accesses over %llu MiB, cpu %d, %d frames\n", o.accesses,
              static_cast<unsigned long long>(o.mib), o.cpu, o.frames);
  std::fputs(report::FormatStutter(f).c_str(), stdout);
}

}  // namespace

void AddStutterCommand(CLI::App& app) {
  auto options = std::make_shared<StutterOptions>();
  CLI::App* cmd = app.add_subcommand(
      "stutter", "frame times of a dependent-load walk under background copying (MeasureGameSimStutter)");
  cmd->add_option("--mib", options->mib, "simulation buffer in MiB");
  cmd->add_option("--accesses", options->accesses, "dependent loads per frame");
  cmd->add_option("--workers", options->workers, "background copy threads (default: every other processor)");
  cmd->add_option("--intensity", options->intensity, "background intensity in percent (100: no pauses)");
  cmd->add_option("--cpu", options->cpu, "logical processor of the measuring thread (negative: none)");
  cmd->add_option("--frames", options->frames, "frames to time (at least 1000)");
  cmd->callback([options] { RunStutter(*options); });
}

}  // namespace probe
