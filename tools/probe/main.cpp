// probe: runs the project's DLLs the way the host application does and prints
// what they measure or report.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
  // Named here, or the help would show the program's Windows path.
  CLI::App app{"probe: drive memprobe.dll and cpuplace.dll from the command line", "probe"};
  app.require_subcommand(1);
  // File arguments may be paths that start with '/' (Wine accepts Unix paths).
  app.allow_windows_style_options(false);
  probe::AddTscCommand(app);
  probe::AddLatencyCommand(app);
  probe::AddCacheCommand(app);
  probe::AddC2cCommand(app);
  probe::AddPairCommand(app);
  probe::AddHistCommand(app);
  probe::AddSamplesCommand(app);
  probe::AddThresholdCommand(app);
  probe::AddBandwidthCommand(app);
  probe::AddThrashCommand(app);
  probe::AddScatteredCommand(app);
  probe::AddStutterCommand(app);
  probe::AddRefreshCommand(app);
  probe::AddTurnaroundCommand(app);
  probe::AddGameBandwidthCommand(app);
  probe::AddMlpCommand(app);
  probe::AddCpuSetsCommand(app);
  probe::AddAffinityCommand(app);
  probe::AddReportCommand(app, std::vector<std::string>(argv + 1, argv + argc));
  probe::AddCompareCommand(app);
  probe::AddPlacementCommands(app);
  probe::AddInventoryCommands(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "probe: %s\n", e.what());
    return 1;
  }
  return 0;
}
