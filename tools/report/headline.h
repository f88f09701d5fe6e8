#pragma once
// The few figures a report opens with: load latency in each cache level and
// in DRAM, single-thread and all-processor bandwidth, the nearest and the
// farthest core pair, the chain count where memory-level parallelism
// flattens, and the stutter of a frame under load. Each names the figure it
// comes from and carries that figure's verdict. Portable.
#include <string>
#include <vector>

#include "report_model.h"

namespace report {

struct HeadlineItem {
  std::string name;      // "L3 latency", "DRAM latency", "bandwidth, one thread", ...
  std::string figureId;  // the figure it shows; empty when there is none
  bool available = false;
  double value = 0;     // the figure's median (the chain count for the parallelism item)
  std::string unit;     // "ns", "GiB/s", "chains"
  std::string verdict;  // the figure's: "stable" or "noisy"
  std::string text;     // one line, e.g. "20.0 ns at 4 MiB", or why the item is not available
};

// In the order above; an item whose figure the report lacks says why.
std::vector<HeadlineItem> Headline(const Report& r);

// The chain count where the parallelism curve flattens: the first count past
// which the next count's efficiency grows by less than half as much as the
// chain count does (relative growth); the last count when the curve still
// rises there. `counts` ascending, `efficiency` the medians, same length; 0
// for an empty curve.
double FlatteningChains(const std::vector<double>& counts, const std::vector<double>& efficiency);

}  // namespace report
