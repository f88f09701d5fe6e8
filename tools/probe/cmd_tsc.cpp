#include <cstdio>

#include "commands.h"
#include "library.h"
#include "memprobe.h"

namespace probe {

void AddTscCommand(CLI::App& app) {
  CLI::App* cmd = app.add_subcommand("tsc", "time-stamp counter frequency as memprobe calibrates it");
  cmd->callback([] {
    Library memprobe(L"memprobe.dll");
    const double hz = memprobe.GetGuarded<decltype(TestGetTscFrequency)>("TestGetTscFrequency")();
    std::printf("TSC frequency: %.0f Hz (%.3f GHz)\n", hz, hz / 1e9);
  });
}

}  // namespace probe
