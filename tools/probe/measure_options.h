#pragma once
// What the measurement subcommands share: the options that mean the same in
// each of them (one help text each), and the end of a run, which prints JSON
// or text and then writes the file that was asked for.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "output_file.h"

namespace probe {

// --size and --hops of the commands that walk one chain through a working set.
inline void AddWorkingSetOptions(CLI::App* cmd, std::uint64_t& mib, int& hops) {
  cmd->add_option("--size", mib, "working set in MiB");
  cmd->add_option("--hops", hops, "dependent loads per sample");
}

inline void AddCpuOption(CLI::App* cmd, int& cpu) {
  cmd->add_option("--cpu", cpu, "logical processor to pin to (negative: none)");
}

template <typename Seed>
void AddSeedOption(CLI::App* cmd, Seed& seed, const char* help = "chain seed (0: random)") {
  cmd->add_option("--seed", seed, help);
}

inline void AddJsonFlag(CLI::App* cmd, bool& json) { cmd->add_flag("--json", json, "print JSON instead of a table"); }

// Prints the document that `json()` returns, indented by two, when `asJson`;
// otherwise `text()` prints.
template <typename Json, typename Text>
void PrintJsonOrText(bool asJson, Json json, Text text) {
  if (asJson) {
    std::printf("%s\n", json().dump(2).c_str());
  } else {
    text();
  }
}

// Writes what `render()` returns to `path` when a path was given.
template <typename Render>
void WriteIfAsked(const std::string& path, Render render) {
  if (!path.empty()) WriteTextFile(path, render());
}

// Blanks the progress line that a run of several measurements keeps on stderr.
inline void ClearProgressLine() {
  std::fprintf(stderr, "\r%40s\r", "");
  std::fflush(stderr);
}

}  // namespace probe
