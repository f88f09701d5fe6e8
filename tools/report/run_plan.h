#pragma once
// How much `probe` measures and how long that takes: the latency ladder's
// sizes and passes, round 1's order after what its stages read, the run's
// estimate of the time left and its progress line. Portable.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace report {

// Default load budget of one ladder size: about four million timed loads,
// enough for a mean within a few percent from run to run at every size.
constexpr std::uint64_t kLadderLoadBudget = std::uint64_t{1} << 22;

// Timed passes over a chain of `mib` MiB (16,384 loads per MiB) so that the
// passes together make at least `budgetLoads` loads: at least 1 and at most
// 1,000,000; 1 for a size of 0.
std::int32_t PassesForBudget(std::uint64_t mib, std::uint64_t budgetLoads);

// The report's ladder in MiB, ascending and without repeats: powers of two
// from 1 MiB to four times the last-level cache (rounded up), the per-core
// level-2 cache and the last-level cache themselves when they are at least
// 1 MiB, and one DRAM point at twice DramMiB (eight times the last-level
// cache, at least 256 MiB). With no last-level cache known it is 32 MiB.
std::vector<std::uint64_t> LadderSizes(std::uint64_t l2Bytes, std::uint64_t llcBytes);

// The short ladder of `probe latency`'s defaults and the quick report, in
// MiB: powers of four from 1 MiB below the last-level cache (points inside
// the caches, none at a cache's own size), then the DRAM working set
// (DramMiB). A DRAM point costs about as much as every cache point together,
// so the short ladder has one.
std::vector<std::uint64_t> ShortLadderSizes(std::uint64_t llcBytes);

// A working set mostly in DRAM, the size of the report's DRAM measurements:
// four times the last-level cache (32 MiB when none is known), at least
// 128 MiB. The ladder's last point is twice it.
std::uint64_t DramMiB(std::uint64_t llcBytes);

// One step of a run's plan: a stage measured once, or one round of a
// measuring stage, with its estimate in seconds.
struct PlannedStep {
  std::size_t stage = 0;
  bool round = false;
  double estimate = 0;
};

// The seconds step `k` of `plan` should take, with `taken[j]` the seconds of
// each step j before it: for a round of a stage that already took rounds,
// the mean of those; else its estimate scaled by the lower median of how
// long the stages' first rounds took against their own estimates (rounds
// estimated under kLeastTimedEstimate and stages measured once left out).
constexpr double kLeastTimedEstimate = 0.2;
double ExpectedSeconds(const std::vector<PlannedStep>& plan, const std::vector<double>& taken, std::size_t k);

// Seconds the plan has left while step `current` has run `currentElapsed`
// seconds: its own expected seconds less those (never below 0), and those
// of every step after it.
double RemainingSeconds(const std::vector<PlannedStep>& plan, const std::vector<double>& taken, std::size_t current,
                        double currentElapsed);

// `order` with every element that comes before one it reads (reads(a, b):
// a reads b) moved to just after the last of those, first to last, until
// none does. What reads nothing keeps its place among the rest; a cycle of
// reads is left as it is.
std::vector<std::size_t> AfterPrerequisites(std::vector<std::size_t> order,
                                            const std::function<bool(std::size_t, std::size_t)>& reads);

// `name` inside the folder `folder` as the user wrote it, joined with the
// separator the folder already uses (its last one; a backslash when it has
// none): "OUT/rep" gives "OUT/rep/report.json", "C:\\out" gives
// "C:\\out\\report.json", "." gives ".\\report.json".
std::string JoinPath(const std::string& folder, const std::string& name);

// "round 3 of 5: latency, 12.3 s elapsed, about 41 s left"; round 0 for a
// stage measured once ("calibration, 0.2 s elapsed, ..."), rounds past the
// minimum as "extra round 6: latency, ...".
std::string ProgressLine(int round, int rounds, const std::string& name, double elapsed, double remaining);

}  // namespace report
