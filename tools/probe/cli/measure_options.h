#pragma once
// What the measurement subcommands share: the options that mean the same in
// each of them (one help text and one limit each), the progress line, and
// the file that the end of a run writes when it was asked for.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "input_checks.h"
#include "output_file.h"

namespace probe {

// Limits of the counts that several commands share.
inline constexpr long long kMaxHops = 1 << 20;
inline constexpr long long kMaxSamples = 100'000'000;
inline constexpr long long kMaxPasses = 1'000'000;

// --size and --hops of the commands that walk one chain through a working set.
inline void AddWorkingSetOptions(CLI::App* cmd, const ProcessLimits& limits, std::uint64_t& mib, int& hops) {
  cmd->add_option("--size", mib, "working set in MiB")->check(SizeMiB(limits));
  cmd->add_option("--hops", hops, "dependent loads per sample")->check(WholeIn(1, kMaxHops));
}

// --cpu's value when it is not given: the run picks the processor (ChosenCpu).
inline constexpr int kPickCpu = -1000;

// `cpu`, or when it was not given the default processor (DefaultProcessor),
// which is then named on standard error.
int ChosenCpu(const ProcessLimits& limits, int cpu);

inline CLI::Option* AddCpuOption(CLI::App* cmd, const ProcessLimits& limits, int& cpu,
                                 const std::string& help = "logical processor to pin to (-1: not pinned)") {
  cpu = kPickCpu;
  return cmd->add_option("--cpu", cpu, help + "; default: the highest processor this process may use")
      ->check(UsableProcessor(limits, true))
      ->default_str(std::to_string(DefaultProcessor(limits)));
}

template <typename Seed>
void AddSeedOption(CLI::App* cmd, Seed& seed, const char* help = "chain seed (0: random)") {
  cmd->add_option("--seed", seed, help);
}

// --rounds of the commands that take their repetitions in rounds.
inline void AddRoundsOption(CLI::App* cmd, int& rounds) {
  cmd->add_option("--rounds", rounds, "rounds, each measuring every point once, in an order drawn from the seed")
      ->check(WholeIn(1, 1000));
}

inline void AddJsonFlag(CLI::App* cmd, bool& json) { cmd->add_flag("--json", json, "print JSON instead of a table"); }

// An option naming a file to write; its folder is checked while parsing.
inline CLI::Option* AddOutputFileOption(CLI::App* cmd, const std::string& name, std::string& path,
                                        const std::string& help) {
  return cmd->add_option(name, path, help)->check(WritableFile());
}

// Writes what `render()` returns to `path` when a path was given.
template <typename Render>
void WriteIfAsked(const std::string& path, Render render) {
  if (!path.empty()) WriteTextFile(path, render());
}

// Whether standard error is a console, where the progress line is redrawn in
// place; elsewhere (a file, a pipe) each step is a line of its own.
bool ProgressOnConsole();

// Shows one step of a run of several measurements on standard error.
void ShowProgress(const std::string& text);

// Blanks the progress line on a console.
void ClearProgressLine();

// "1 pass", "2 passes".
inline std::string Counted(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace probe
