#pragma once
// The plain text forms probe prints or writes of a core-to-core matrix (the
// model's CoreMatrix): a table, CSV, and the near/far clusters.
// Portable, so it is tested on the build machine as well.
#include <cstddef>
#include <string>
#include <vector>

#include "report_model.h"  // CoreMatrix

namespace report {

// A fixed-width table with the labels as row and column headers, `decimals`
// digits after the point, and "-" on the diagonal.
std::string FormatMatrixTable(const CoreMatrix& m, int decimals = 1);

// One header line ("initiator\responder" then the labels) and one line per
// row; every value with three decimals, the diagonal included.
std::string FormatMatrixCsv(const CoreMatrix& m);

// The smallest and largest off-diagonal value (both 0 for fewer than two
// cores), and where they are.
struct MatrixRange {
  double lo = 0, hi = 0;
  std::size_t loRow = 0, loColumn = 0, hiRow = 0, hiColumn = 0;
};
MatrixRange OffDiagonalRange(const CoreMatrix& m);

// Cores grouped by how close they are: pairs whose two directions average
// below `threshold` are near, and near is followed transitively. The
// threshold sits in the widest relative gap of the sorted pair figures; when
// no gap reaches 25 % every core is in one cluster (threshold 0).
struct CoreClusters {
  double threshold = 0;
  std::vector<std::vector<std::size_t>> clusters;  // core indices, ascending
};
CoreClusters NearClusters(const CoreMatrix& m);

// The core indices cluster by cluster (NearClusters' order), so that near
// cores sit next to each other; ascending when there is no split.
std::vector<std::size_t> ClusterOrder(const CoreMatrix& m);

// The matrix with its rows and columns (and labels) taken in `order`, which
// holds each index below m.size() once.
CoreMatrix Reordered(const CoreMatrix& m, const std::vector<std::size_t>& order);

}  // namespace report
