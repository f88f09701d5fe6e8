#pragma once
// An export timed against the raw platform calls it makes, in alternating
// blocks of calls so that drift hits both sides alike; each side's figure is
// the median of its blocks.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double NsPerCall(const std::function<void()>& call, int calls) {
  const auto t0 = Clock::now();
  for (int i = 0; i < calls; ++i) call();
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / calls;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct BlockMedians {
  double exportNs = 0;
  double rawNs = 0;  // 0 when there is no raw side
};

// Each side is called once untimed first (page faults, lazy binding stay out
// of the figures); `afterBlock` runs untimed after each block of export
// calls. `raw` and `afterBlock` may be empty.
inline BlockMedians TimeAlternatingBlocks(const std::function<void()>& exported, const std::function<void()>& raw,
                                          int calls, int blocks, const std::function<void()>& afterBlock = {}) {
  std::vector<double> e, r;
  exported();
  if (raw) raw();
  if (afterBlock) afterBlock();
  for (int b = 0; b < blocks; ++b) {
    e.push_back(NsPerCall(exported, calls));
    if (afterBlock) afterBlock();
    if (raw) r.push_back(NsPerCall(raw, calls));
  }
  return {Median(e), raw ? Median(r) : 0.0};
}

}  // namespace bench
