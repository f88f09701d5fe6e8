#pragma once
// What a subcommand prints at its end: with --json one document that opens
// with the run's context as report.json does (the tool and its version, the
// command line, the time, the machine), otherwise its table; and the
// figures a command takes in rounds, in both forms.
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "rounds.h"

namespace probe {

// `figures` (an object) under the context of the run; `tscHz` is the
// machine's time-stamp counter frequency when the command read it (0: not
// read, as report.json records it without its calibration stage).
nlohmann::json CommandDocument(const CommandContext& ctx, nlohmann::json figures, double tscHz = 0);

// Prints CommandDocument(ctx, json(), tscHz), indented by two, when `asJson`;
// otherwise `text()` prints.
template <typename Json, typename Text>
void PrintJsonOrText(const CommandContext& ctx, bool asJson, Json json, Text text, double tscHz = 0) {
  if (asJson) {
    std::printf("%s\n", CommandDocument(ctx, json(), tscHz).dump(2).c_str());
  } else {
    text();
  }
}

// A figure taken once a round: its value in each round, in the order the
// rounds took them, as JSON: {"median": ..., "rounds": [...], "interval":
// {...}}, the interval written as report.json writes a figure's.
nlohmann::json RoundsJson(const std::vector<double>& rounds);

// The table's columns of such a figure: its median, and its interval as
// "[low, high]" or why there is none, each number with `decimals` decimals.
std::string MedianText(const std::vector<double>& rounds, int decimals);
std::string IntervalText(const std::vector<double>& rounds, int decimals);

// The interval column's heading: "95 % interval".
std::string IntervalHeading();

// A table of figures taken in rounds, one a line: its label, median, unit,
// rounds and interval, under a heading line.
struct FigureRow {
  std::string label;
  std::string unit;
  const std::vector<double>* rounds;
};
std::string FigureTable(const std::vector<FigureRow>& rows, int decimals);

// Each round's share of `passes` passes (rounded up, at least 1).
inline std::int32_t PassesPerRound(int passes, int rounds) {
  return static_cast<std::int32_t>(
      report::ShareOfRound(static_cast<std::uint64_t>(passes), static_cast<std::size_t>(rounds)));
}

// Calls measure(point, round) for each of `points` points once in each of
// `rounds` rounds, each round in its own order drawn from `seed`
// (report::RoundOrders).
template <typename Measure>
void MeasureInRounds(std::size_t points, int rounds, std::uint32_t seed, Measure measure) {
  const auto orders = report::RoundOrders(points, static_cast<std::size_t>(rounds), seed);
  for (std::size_t r = 0; r < orders.size(); ++r) {
    for (const std::size_t point : orders[r]) measure(point, r);
  }
}

}  // namespace probe
