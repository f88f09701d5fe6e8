/*
 * Registers the tsc subcommand, which asks memprobe for the counter frequency and prints it in Hz
 * and GHz or as JSON.
 */
#include <cstdio>
#include <memory>

#include "command_output.h"
#include "command_output.h"
#include "commands.h"
#include "measure_options.h"
#include "memprobe.h"

namespace probe {

void AddTscCommand(CLI::App& app, const CommandContext& ctx) {
  auto json = std::make_shared<bool>(false);
  CLI::App* cmd = app.add_subcommand("tsc", "time-stamp counter frequency as memprobe calibrates it");
  AddJsonFlag(cmd, *json);
  cmd->callback([json, &ctx] {
    const ExportTable memprobe = ctx.exports(L"memprobe.dll", {"TestGetTscFrequency"});
    const double hz = memprobe.Guarded<decltype(TestGetTscFrequency)>("TestGetTscFrequency")();
    // The trailing hz also goes into the document's machine context, which CommandDocument
    // overrides only for a value above 0.
    PrintJsonOrText(
        ctx, *json,
        [&]() -> nlohmann::json {
          return {{"tscHz", hz}};
        },
        [&] { std::printf("TSC frequency: %.0f Hz (%.3f GHz)\n", hz, hz / 1e9); }, hz);
  });
}

}  // namespace probe
