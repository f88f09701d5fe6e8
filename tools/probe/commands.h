#pragma once
// Each subcommand of probe lives in its own file and adds itself to the app.
#include <CLI/CLI.hpp>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace probe {

void AddTscCommand(CLI::App& app);
void AddLatencyCommand(CLI::App& app);
void AddCacheCommand(CLI::App& app);
void AddC2cCommand(CLI::App& app);
void AddPairCommand(CLI::App& app);

// The system's processor-information records of one relationship, as bytes;
// empty when the query fails.
std::vector<std::byte> QuerySystemProcessorRecords(std::uint32_t relationship);
void AddCpuSetsCommand(CLI::App& app);
void AddAffinityCommand(CLI::App& app);

}  // namespace probe
