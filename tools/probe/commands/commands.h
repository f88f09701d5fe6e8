#pragma once
// Each subcommand of probe lives in its own file and adds itself to the app.
#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cpuplace.h"
#include "topology/cpu_set_text.h"

namespace probe {

void AddTscCommand(CLI::App& app);
void AddLatencyCommand(CLI::App& app);
void AddCacheCommand(CLI::App& app);
void AddC2cCommand(CLI::App& app);
void AddPairCommand(CLI::App& app);
void AddHistCommand(CLI::App& app);
void AddSamplesCommand(CLI::App& app);
void AddThresholdCommand(CLI::App& app);
void AddBandwidthCommand(CLI::App& app);
void AddThrashCommand(CLI::App& app);
void AddScatteredCommand(CLI::App& app);
void AddStutterCommand(CLI::App& app);
void AddRefreshCommand(CLI::App& app);
void AddTurnaroundCommand(CLI::App& app);
void AddGameBandwidthCommand(CLI::App& app);
void AddMlpCommand(CLI::App& app);

// The system's processor-information records of one relationship, as bytes,
// read by memprobe's own query (cut to the buffer it filled); empty when the
// query fails.
std::vector<std::byte> QuerySystemProcessorRecords(std::uint32_t relationship);
void AddCpuSetsCommand(CLI::App& app);
void AddAffinityCommand(CLI::App& app);
// `arguments`: the command line after the program name, recorded in the report.
void AddReportCommand(CLI::App& app, const std::vector<std::string>& arguments);
void AddCompareCommand(CLI::App& app);

// The labels of the core-to-core matrix's `count` cores ("3", or "1:3" in
// group 1), read from the system's core records as memprobe reads them;
// plain indices when that reading finds another number of cores.
std::vector<std::string> SystemCoreLabels(std::int32_t count);

// The CPU-set list through cpuplace's two exports, ordered and indexed by
// group, then logical processor; group, cache and flags come from the
// platform's records. Raises std::runtime_error when the query fails.
std::vector<cpuplace::CpuSetRow> ListCpuSetRows(decltype(OstrelQuerySystemCpuSets)* query,
                                                decltype(OstrelFreeCpuSetInfoArray)* release);
// priority, throttle, powerplan, conflicts, reset, bind
void AddPlacementCommands(CLI::App& app);
// threads, top
void AddInventoryCommands(CLI::App& app);

}  // namespace probe
