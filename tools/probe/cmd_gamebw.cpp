#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "commands.h"
#include "library.h"
#include "memprobe.h"
#include "workload_report.h"

namespace probe {

namespace {

struct GameBandwidthOptions {
  std::uint64_t mib = 1024;
  int passes = 4;
  int first = 0;
  int last = -1;  // the process's highest processor
  bool flush = false;
};

int HighestProcessor() {
  DWORD_PTR process = 0, system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
  return process == 0 ? 0 : 63 - __builtin_clzll(process);
}

void RunGameBandwidth(const GameBandwidthOptions& o) {
  Library memprobe(L"memprobe.dll");
  auto measure = memprobe.GetGuarded<decltype(GameLikeBandwidth)>("GameLikeBandwidth");
  const int last = o.last >= 0 ? o.last : HighestProcessor();
  report::GameLikeFigures f{};
  measure(o.mib, o.passes, o.first, last, o.flush, &f.readGiBps, &f.writeGiBps, &f.copyGiBps);
  std::printf("game-like bandwidth, %llu MiB over processors %d-%d, %d passes%s\n",
              static_cast<unsigned long long>(o.mib), o.first, last, o.passes, o.flush ? ", flushed before read" : "");
  std::fputs(report::FormatGameLike(f).c_str(), stdout);
}

}  // namespace

void AddGameBandwidthCommand(CLI::App& app) {
  auto options = std::make_shared<GameBandwidthOptions>();
  CLI::App* cmd =
      app.add_subcommand("gamebw", "threads through shuffled 256-byte blocks: write, read, copy (GameLikeBandwidth)");
  cmd->add_option("--mib", options->mib, "memory shared out among the workers, in MiB");
  cmd->add_option("--passes", options->passes, "passes per worker and phase");
  cmd->add_option("--first", options->first, "first logical processor");
  cmd->add_option("--last", options->last, "last logical processor (default: the highest this process may use)");
  cmd->add_flag("--flush", options->flush, "evict the buffers from the caches before the read phase");
  cmd->callback([options] { RunGameBandwidth(*options); });
}

}  // namespace probe
