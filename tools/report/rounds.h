#pragma once
// Repetitions taken in rounds: every point of a run (a ladder size, a stage)
// once per round, each round in its own order shuffled from the run's seed,
// so that a figure's repetitions spread over the whole run and its range
// takes in how the machine drifts meanwhile. Portable.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace report {

// Rounds a command takes by default: five a side is the fewest with which
// the two-sided rank test of a comparison can reach p < 0.01.
constexpr int kDefaultRounds = 5;

// 0 .. count - 1 shuffled front to back by `engine` with memprobe's chain
// shuffle (Fisher-Yates: for t from 1 up, position t swapped with one drawn
// below t + 1 by memprobe's rejection rule). A run draws each round's order
// from one engine seeded with the run's seed, so one seed gives one plan on
// every build.
std::vector<std::size_t> RoundOrder(std::size_t count, std::mt19937& engine);

// The order of the points 0 .. points - 1 in each of `rounds` rounds, drawn
// in turn from one engine seeded with `seed` (0: a seed from the platform's
// random device).
std::vector<std::vector<std::size_t>> RoundOrders(std::size_t points, std::size_t rounds, std::uint32_t seed);

// `total` shared among `rounds` (at least 1) rounds: each gets total /
// rounds rounded up, so the rounds together take at least `total`.
std::uint64_t ShareOfRound(std::uint64_t total, std::size_t rounds);

}  // namespace report
