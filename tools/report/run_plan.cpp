#include "run_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace report {

namespace {

constexpr std::uint64_t kLoadsPerMiB = (std::uint64_t{1} << 20) / 64;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

}  // namespace

std::int32_t PassesForBudget(std::uint64_t mib, std::uint64_t budgetLoads) {
  if (mib == 0 || mib > UINT64_MAX / kLoadsPerMiB) return 1;
  const std::uint64_t loads = mib * kLoadsPerMiB;
  const std::uint64_t passes = (budgetLoads + loads - 1) / loads;
  return static_cast<std::int32_t>(std::clamp<std::uint64_t>(passes, 1, 1000000));
}

std::vector<std::uint64_t> LadderSizes(std::uint64_t l2Bytes, std::uint64_t llcBytes) {
  const std::uint64_t llcMiB = llcBytes >= kMiB ? (llcBytes + kMiB - 1) / kMiB : 32;
  std::vector<std::uint64_t> sizes;
  for (std::uint64_t s = 1; s < 4 * llcMiB; s *= 2) sizes.push_back(s);
  std::uint64_t top = 1;
  while (top < 4 * llcMiB) top *= 2;
  sizes.push_back(top);
  if (l2Bytes >= kMiB) sizes.push_back(l2Bytes / kMiB);
  if (llcBytes >= kMiB) sizes.push_back(llcMiB);
  sizes.push_back(2 * DramMiB(llcBytes));
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  return sizes;
}

std::vector<std::uint64_t> ShortLadderSizes(std::uint64_t llcBytes) {
  const std::uint64_t llcMiB = llcBytes >= kMiB ? (llcBytes + kMiB - 1) / kMiB : 32;
  std::vector<std::uint64_t> sizes;
  for (std::uint64_t s = 1; s < llcMiB; s *= 4) sizes.push_back(s);
  sizes.push_back(DramMiB(llcBytes));
  return sizes;
}

std::uint64_t DramMiB(std::uint64_t llcBytes) {
  const std::uint64_t llcMiB = llcBytes >= kMiB ? (llcBytes + kMiB - 1) / kMiB : 32;
  return std::max<std::uint64_t>(4 * llcMiB, 128);
}

double ExpectedSeconds(const std::vector<PlannedStep>& plan, const std::vector<double>& taken, std::size_t k) {
  if (k >= plan.size()) return 0;
  const std::size_t done = std::min(taken.size(), k);
  double sum = 0;
  int rounds = 0;
  std::vector<double> ratios;
  std::vector<bool> seen;
  for (std::size_t j = 0; j < done; ++j) {
    const PlannedStep& p = plan[j];
    if (p.round && p.stage == plan[k].stage) sum += taken[j], ++rounds;
    if (seen.size() <= p.stage) seen.resize(p.stage + 1, false);
    // A stage's first round says how fast the machine goes against the estimates; a stage measured
    // once (a calibration, a one-second sample) takes its time whatever the machine does.
    if (p.round && !seen[p.stage] && p.estimate >= kLeastTimedEstimate) ratios.push_back(taken[j] / p.estimate);
    seen[p.stage] = true;
  }
  if (plan[k].round && rounds > 0) return sum / rounds;
  // The lower median ratio: one stage that ran long (a busy processor, a slow
  // start) does not stretch the estimate of every stage after it.
  std::sort(ratios.begin(), ratios.end());
  const double scale = ratios.empty() ? 1.0 : ratios[(ratios.size() - 1) / 2];
  return plan[k].estimate * scale;
}

double RemainingSeconds(const std::vector<PlannedStep>& plan, const std::vector<double>& taken, std::size_t current,
                        double currentElapsed) {
  if (current >= plan.size()) return 0;
  double left = std::max(0.0, ExpectedSeconds(plan, taken, current) - currentElapsed);
  const std::vector<double> known(taken.begin(),
                                  taken.begin() + static_cast<std::ptrdiff_t>(std::min(current, taken.size())));
  for (std::size_t k = current + 1; k < plan.size(); ++k) left += ExpectedSeconds(plan, known, k);
  return left;
}

std::vector<std::size_t> AfterPrerequisites(std::vector<std::size_t> order,
                                            const std::function<bool(std::size_t, std::size_t)>& reads) {
  // Each pass moves at most one element; a cycle would move for ever, so the passes are bounded.
  for (std::size_t pass = 0; pass < order.size() * order.size(); ++pass) {
    bool moved = false;
    for (std::size_t i = 0; i < order.size() && !moved; ++i) {
      std::size_t last = i;
      for (std::size_t j = i + 1; j < order.size(); ++j) {
        if (reads(order[i], order[j])) last = j;
      }
      if (last == i) continue;
      const std::size_t held = order[i];
      order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
      order.insert(order.begin() + static_cast<std::ptrdiff_t>(last), held);
      moved = true;
    }
    if (!moved) break;
  }
  return order;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const auto last = folder.find_last_of("/\\");
  const char separator = last == std::string::npos ? '\\' : folder[last];
  if (folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + separator + name;
}

std::string ProgressLine(int round, int rounds, const std::string& name, double elapsed, double remaining) {
  char step[64] = "";
  if (round > rounds) {
    std::snprintf(step, sizeof step, "extra round %d: ", round);
  } else if (round > 0) {
    std::snprintf(step, sizeof step, "round %d of %d: ", round, rounds);
  }
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%s%s, %.1f s elapsed, about %.0f s left", step, name.c_str(), elapsed,
                std::ceil(remaining));
  return buffer;
}

}  // namespace report
