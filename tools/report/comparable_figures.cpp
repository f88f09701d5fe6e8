/*
 * Turns raw counts and core-to-core matrices into figures whose ids and definitions come out alike
 * in every run, so two reports can be matched. The grid figures are built empty first, then each
 * measuring round is added to them, which appends one repetition per bin. Pair figures are built
 * in one go from all rounds. Both paths throw on data of the wrong size.
 */
#include "comparable_figures.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "figure_ids.h"

namespace report {

namespace {

constexpr double kFineWidth = (kFineBins.toNs - kFineBins.fromNs) / kFineBins.count;

// The fine bin where grid edge `k` begins.
std::int32_t FineIndex(double edge) { return static_cast<std::int32_t>(std::lround(edge / kFineWidth)); }

// Definitions are compared as text, so an edge must print alike in every run; six digits hold even
// 7943.25 in full.
std::string EdgeText(double ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", ns);
  return text;
}

}  // namespace

std::vector<double> HistogramGridEdges() {
  std::vector<double> edges;
  // For k = 4, 10^0.4 is 2.512, times 4 is 10.05, rounded to 10, which gives 2.5.
  for (int k = 0; k <= kGridBins; ++k) edges.push_back(std::round(std::pow(10.0, k / 10.0) * 4) / 4);
  return edges;
}

std::vector<Figure> HistogramGridFigures(const Definition& sampled) {
  const std::vector<double> edges = HistogramGridEdges();
  std::vector<Figure> out;
  for (int b = 0; b < kGridBins; ++b) {
    const double from = edges[static_cast<std::size_t>(b)], to = edges[static_cast<std::size_t>(b) + 1];
    const bool first = b == 0, last = b == kGridBins - 1;
    Definition defines = sampled;
    defines.emplace_back("fromNs", first ? "-inf" : EdgeText(from));
    defines.emplace_back("toNs", last ? "inf" : EdgeText(to));
    const std::string label = first  ? "under " + EdgeText(to) + " ns (open)"
                              : last ? EdgeText(from) + " ns and over (open)"
                                     : EdgeText(from) + "-" + EdgeText(to) + " ns";
    // The centre uses the finite edges even for the open bins: the first has x = sqrt(1 * 1.25),
    // about 1.118.
    out.push_back({.id = ids::HistogramBinId(b),
                   .label = label,
                   .unit = "samples",
                   .better = Better::kNone,
                   .x = std::sqrt(from * to),
                   .defines = defines,
                   .threshold = kTailThreshold,
                   .openEnded = first  ? "below"
                                : last ? "above"
                                       : ""});
  }
  return out;
}

void AddHistogramRound(std::vector<Figure>& grid, const std::vector<std::int32_t>& fine) {
  // Checked before anything is appended, so a throw leaves the grid as it was.
  if (fine.size() != static_cast<std::size_t>(kFineBins.count) || grid.size() != static_cast<std::size_t>(kGridBins)) {
    throw std::invalid_argument("a histogram round of the wrong size");
  }
  const std::vector<double> edges = HistogramGridEdges();
  for (int b = 0; b < kGridBins; ++b) {
    // Neighbouring bins share an edge, so each fine count lands in exactly one grid bin. Bin 0
    // takes fine bins 0 to 4 (below 1.25 ns), bin 1 only fine bin 5.
    const std::int32_t begin = b == 0 ? 0 : FineIndex(edges[static_cast<std::size_t>(b)]);
    const std::int32_t end = b == kGridBins - 1 ? kFineBins.count : FineIndex(edges[static_cast<std::size_t>(b) + 1]);
    double count = 0;
    for (std::int32_t k = begin; k < end; ++k) count += fine[static_cast<std::size_t>(k)];
    Figure& f = grid[static_cast<std::size_t>(b)];
    f.repetitions.push_back(count);
    // Recomputed after the append, so the threshold follows the median of all rounds so far.
    f.threshold = CountThreshold(Median(f.repetitions));
  }
}

std::vector<Figure> CorePairFigures(const std::vector<std::string>& labels,
                                    const std::vector<std::vector<double>>& rounds) {
  const std::size_t n = labels.size();
  std::vector<Figure> out;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      Figure f{.id = ids::CorePairId(labels[i], labels[j]),
               .label = labels[i] + "-" + labels[j],
               .unit = "ns",
               .better = Better::kLower,
               .defines = {{"pair", labels[i] + "-" + labels[j]}}};
      for (const std::vector<double>& m : rounds) {
        if (m.size() != n * n) throw std::invalid_argument("a core-to-core round of the wrong size");
        f.repetitions.push_back((m[i * n + j] + m[j * n + i]) / 2);
      }
      out.push_back(f);
    }
  }
  return out;
}

}  // namespace report
