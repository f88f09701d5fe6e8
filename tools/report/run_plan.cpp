#include "run_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace report {

namespace {

constexpr std::uint64_t kLoadsPerMiB = (std::uint64_t{1} << 20) / 64;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Stages estimated shorter than this tell little about how fast the run goes.
constexpr double kLeastTimedEstimate = 0.5;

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

std::uint64_t DramMiB(std::uint64_t llcBytes) {
  const std::uint64_t llcMiB = llcBytes >= kMiB ? (llcBytes + kMiB - 1) / kMiB : 32;
  return std::max<std::uint64_t>(4 * llcMiB, 128);
}

double RemainingSeconds(const std::vector<double>& estimates, const std::vector<double>& finished, std::size_t current,
                        double currentElapsed) {
  std::vector<double> ratios;
  for (std::size_t k = 0; k < current && k < finished.size() && k < estimates.size(); ++k) {
    if (estimates[k] >= kLeastTimedEstimate) ratios.push_back(finished[k] / estimates[k]);
  }
  // The lower median ratio: one stage that ran long (a busy processor, a
  // slow start) does not stretch the estimate of every stage after it.
  std::sort(ratios.begin(), ratios.end());
  const double scale = ratios.empty() ? 1.0 : ratios[(ratios.size() - 1) / 2];
  double left = 0;
  if (current < estimates.size()) left = std::max(0.0, estimates[current] * scale - currentElapsed);
  for (std::size_t k = current + 1; k < estimates.size(); ++k) left += estimates[k] * scale;
  return left;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const auto last = folder.find_last_of("/\\");
  const char separator = last == std::string::npos ? '\\' : folder[last];
  if (folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + separator + name;
}

std::string ProgressLine(std::size_t k, std::size_t n, const std::string& name, double elapsed, double remaining) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "stage %zu of %zu: %s, %.1f s elapsed, about %.0f s left", k, n, name.c_str(),
                elapsed, std::ceil(remaining));
  return buffer;
}

}  // namespace report
