#include <cstdio>
#include <memory>

#include "commands.h"
#include "library.h"
#include "measure_options.h"
#include "memprobe.h"

namespace probe {

void AddTscCommand(CLI::App& app) {
  auto json = std::make_shared<bool>(false);
  CLI::App* cmd = app.add_subcommand("tsc", "time-stamp counter frequency as memprobe calibrates it");
  AddJsonFlag(cmd, *json);
  cmd->callback([json] {
    Library memprobe(L"memprobe.dll");
    const double hz = memprobe.GetGuarded<decltype(TestGetTscFrequency)>("TestGetTscFrequency")();
    PrintJsonOrText(
        *json,
        [&]() -> nlohmann::json {
          return {{"tscHz", hz}};
        },
        [&] { std::printf("TSC frequency: %.0f Hz (%.3f GHz)\n", hz, hz / 1e9); });
  });
}

}  // namespace probe
