#pragma once
// Repetitions taken in rounds: every point of a run (a ladder size, a stage)
// once per round, each round in its own order shuffled from the run's seed,
// so that a figure's repetitions spread over the whole run and its range
// takes in how the machine drifts meanwhile. Portable.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace report {

// Rounds a command takes by default: five a side is the fewest with which
// the two-sided rank test of a comparison can reach p < 0.01.
constexpr int kDefaultRounds = 5;

// The order of the points 0 .. points - 1 in each of `rounds` rounds. One
// MT19937 engine seeded with `seed` (0: a seed from the platform's random
// device) shuffles every round in turn, front to back, with memprobe's
// chain shuffle, so one seed gives one plan on every build.
std::vector<std::vector<std::size_t>> RoundOrders(std::size_t points, std::size_t rounds, std::uint32_t seed);

// `total` shared among `rounds` (at least 1) rounds: each gets total /
// rounds rounded up, so the rounds together take at least `total`.
std::uint64_t ShareOfRound(std::uint64_t total, std::size_t rounds);

}  // namespace report
