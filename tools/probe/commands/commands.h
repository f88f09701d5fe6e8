#pragma once
// Each subcommand of probe lives in its own file of this folder and adds
// itself to the app; main adds every one that kCommands lists.
#include <CLI/CLI.hpp>
#include <array>
#include <string>
#include <vector>

#include "export_table.h"
#include "machine_info.h"
#include "process_limits.h"

namespace probe {

// What main hands every subcommand: the machine's limits as read once at the
// start (the input checks and the default processor take them from here),
// the loader of the DLLs' exports, the command line after the program name
// (recorded in the report and in every JSON document), and the readers of
// the machine and of the time that open every JSON document. Tests hand
// their own.
struct CommandContext {
  ProcessLimits limits;
  ExportLoader exports = LoadExports;
  std::vector<std::string> arguments;
  report::Machine (*machine)() = ReadMachine;
  std::string (*now)() = UtcNow;
};

// Adds a subcommand (or a family of them) to `app`. The context outlives the
// parse, so the subcommands' callbacks may keep a reference to it.
using AddCommand = void (*)(CLI::App& app, const CommandContext& ctx);

void AddTscCommand(CLI::App& app, const CommandContext& ctx);
void AddLatencyCommand(CLI::App& app, const CommandContext& ctx);
void AddCacheCommand(CLI::App& app, const CommandContext& ctx);
void AddC2cCommand(CLI::App& app, const CommandContext& ctx);
void AddPairCommand(CLI::App& app, const CommandContext& ctx);
void AddHistCommand(CLI::App& app, const CommandContext& ctx);
void AddSamplesCommand(CLI::App& app, const CommandContext& ctx);
void AddThresholdCommand(CLI::App& app, const CommandContext& ctx);
void AddBandwidthCommand(CLI::App& app, const CommandContext& ctx);
void AddThrashCommand(CLI::App& app, const CommandContext& ctx);
void AddScatteredCommand(CLI::App& app, const CommandContext& ctx);
void AddStutterCommand(CLI::App& app, const CommandContext& ctx);
void AddRefreshCommand(CLI::App& app, const CommandContext& ctx);
void AddTurnaroundCommand(CLI::App& app, const CommandContext& ctx);
void AddGameBandwidthCommand(CLI::App& app, const CommandContext& ctx);
void AddMlpCommand(CLI::App& app, const CommandContext& ctx);
void AddCpuSetsCommand(CLI::App& app, const CommandContext& ctx);
void AddAffinityCommand(CLI::App& app, const CommandContext& ctx);
void AddReportCommand(CLI::App& app, const CommandContext& ctx);
void AddCompareCommand(CLI::App& app, const CommandContext& ctx);
// priority, throttle, powerplan, conflicts, reset, bind
void AddPlacementCommands(CLI::App& app, const CommandContext& ctx);
// threads, top
void AddInventoryCommands(CLI::App& app, const CommandContext& ctx);

struct Command {
  const char* name;  // the subcommand, or the family's file (placement, inventory)
  AddCommand add;
};

// Every subcommand, in the order probe --help lists them.
inline constexpr std::array kCommands{
    Command{"tsc", AddTscCommand},
    Command{"latency", AddLatencyCommand},
    Command{"cache", AddCacheCommand},
    Command{"c2c", AddC2cCommand},
    Command{"pair", AddPairCommand},
    Command{"hist", AddHistCommand},
    Command{"samples", AddSamplesCommand},
    Command{"threshold", AddThresholdCommand},
    Command{"bandwidth", AddBandwidthCommand},
    Command{"thrash", AddThrashCommand},
    Command{"scattered", AddScatteredCommand},
    Command{"stutter", AddStutterCommand},
    Command{"refresh", AddRefreshCommand},
    Command{"turnaround", AddTurnaroundCommand},
    Command{"gamebw", AddGameBandwidthCommand},
    Command{"mlp", AddMlpCommand},
    Command{"cpusets", AddCpuSetsCommand},
    Command{"affinity", AddAffinityCommand},
    Command{"report", AddReportCommand},
    Command{"compare", AddCompareCommand},
    Command{"placement", AddPlacementCommands},
    Command{"inventory", AddInventoryCommands},
};

}  // namespace probe
