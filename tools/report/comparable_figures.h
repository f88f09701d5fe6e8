#pragma once
// Figures that two runs of one machine define alike, so that they compare:
// the latency histogram on one fixed grid, whatever the samples, and the
// core-to-core round trip of every pair, named by its two cores. Portable.
#include <cstdint>
#include <string>
#include <vector>

#include "report_model.h"

namespace report {

// The histogram grid: 40 logarithmic bins, ten per decade, from 1 ns to
// 10 us per load. Edge k is 10^(k/10) ns rounded to a quarter of a
// nanosecond (1, 1.25, 1.5, 2, 2.5, 3.25, 4, 5, 6.25, 8, 10, 12.5, ...,
// 10000), so that each bin is a whole number of the fine linear bins the
// samples are counted in. The first bin also counts every sample below 1 ns,
// the last every sample from its lower edge up, beyond 10 us too.
constexpr int kGridBins = 40;
std::vector<double> HistogramGridEdges();  // kGridBins + 1 edges, ascending

// The fine linear bins a measurement counts samples in: a quarter of a
// nanosecond wide from 0 to 10 us (MeasureLatencyDistribution's histMinNs,
// histMaxNs and binCount), values beyond the range in the last.
struct FineBins {
  double fromNs = 0, toNs = 10000;
  std::int32_t count = 40000;
};
constexpr FineBins kFineBins{};

// The grid's bins as figures: ids ids::HistogramBinId(0..39), "samples",
// their edges in `defines` (after `sampled`: what the samples were taken
// over), x the bin's geometric centre, the first and last open-ended.
std::vector<Figure> HistogramGridFigures(const Definition& sampled);

// Adds one round to the grid's figures from counts in kFineBins (count
// values): each grid bin the sum of its fine bins; then sets each bin's
// threshold to CountThreshold of its median. Raises std::invalid_argument
// for counts of another length or figures other than the grid's.
void AddHistogramRound(std::vector<Figure>& grid, const std::vector<std::int32_t>& fine);

// One figure per pair of cores (i < j in `labels`' order), id
// ids::CorePairId(labels[i], labels[j]), "pair" = "a-b" in its definition:
// per round the mean of the two directions of that round's matrix
// (rounds[r][i * n + j], row = initiator). Each round holds n x n values.
std::vector<Figure> CorePairFigures(const std::vector<std::string>& labels,
                                    const std::vector<std::vector<double>>& rounds);

}  // namespace report
