#pragma once
// How much `probe` measures and how long that takes: the latency ladder's
// sizes and passes, and the run's progress line. Portable.
#include <cstdint>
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

// A working set mostly in DRAM, the size of the report's DRAM measurements:
// four times the last-level cache (32 MiB when none is known), at least
// 128 MiB. The ladder's last point is twice it.
std::uint64_t DramMiB(std::uint64_t llcBytes);

// Seconds the run has left while stage `current` has run `currentElapsed`
// seconds: what the estimates of its remainder and of the stages after it
// add up to, scaled by the lower median of how long each finished stage
// took against its own estimate (`finished[k]` for stage k < current; stages
// estimated under half a second left out). Never negative.
double RemainingSeconds(const std::vector<double>& estimates, const std::vector<double>& finished, std::size_t current,
                        double currentElapsed);

// `name` inside the folder `folder` as the user wrote it, joined with the
// separator the folder already uses (its last one; a backslash when it has
// none): "OUT/rep" gives "OUT/rep/report.json", "C:\\out" gives
// "C:\\out\\report.json", "." gives ".\\report.json".
std::string JoinPath(const std::string& folder, const std::string& name);

// "stage 3 of 6: latency ladder, 12.3 s elapsed, about 41 s left" (k counts from 1).
std::string ProgressLine(std::size_t k, std::size_t n, const std::string& name, double elapsed, double remaining);

}  // namespace report
