#pragma once
// Each subcommand of probe lives in its own file and adds itself to the app.
#include <CLI/CLI.hpp>

namespace probe {

void AddTscCommand(CLI::App& app);
void AddLatencyCommand(CLI::App& app);

}  // namespace probe
