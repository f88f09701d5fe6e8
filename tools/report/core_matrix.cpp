#include "core_matrix.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "html_page.h"

namespace report {

namespace {

std::string PadLeft(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::size_t Find(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

}  // namespace

std::string FormatMatrixTable(const CoreMatrix& m, int decimals) {
  const std::size_t n = m.size();
  std::size_t width = 1;
  for (const std::string& label : m.labels) width = std::max(width, label.size());
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      if (i != j) width = std::max(width, FixedNumber(m.at(i, j), decimals).size());
    }
  }
  std::string out = PadLeft("", width);
  for (const std::string& label : m.labels) {
    out += "  ";
    out += PadLeft(label, width);
  }
  out += "\n";
  for (std::size_t i = 0; i < n; ++i) {
    out += PadLeft(m.labels[i], width);
    for (std::size_t j = 0; j < n; ++j) {
      out += "  ";
      out += PadLeft(i == j ? "-" : FixedNumber(m.at(i, j), decimals), width);
    }
    out += "\n";
  }
  return out;
}

std::string FormatMatrixCsv(const CoreMatrix& m) {
  std::string out = "initiator\\responder";
  for (const std::string& label : m.labels) {
    out += ',';
    out += label;
  }
  out += "\n";
  for (std::size_t i = 0; i < m.size(); ++i) {
    out += m.labels[i];
    for (std::size_t j = 0; j < m.size(); ++j) {
      out += ',';
      out += FixedNumber(m.at(i, j), 3);
    }
    out += "\n";
  }
  return out;
}

MatrixRange OffDiagonalRange(const CoreMatrix& m) {
  MatrixRange r;
  bool any = false;
  for (std::size_t i = 0; i < m.size(); ++i) {
    for (std::size_t j = 0; j < m.size(); ++j) {
      if (i == j) continue;
      const double v = m.at(i, j);
      if (!any || v < r.lo) {
        r.lo = v;
        r.loRow = i;
        r.loColumn = j;
      }
      if (!any || v > r.hi) {
        r.hi = v;
        r.hiRow = i;
        r.hiColumn = j;
      }
      any = true;
    }
  }
  return r;
}

CoreClusters NearClusters(const CoreMatrix& m) {
  const std::size_t n = m.size();
  std::vector<double> pairs;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) pairs.push_back((m.at(i, j) + m.at(j, i)) / 2);
  }
  std::sort(pairs.begin(), pairs.end());
  CoreClusters result;
  double widest = 1.25;
  for (std::size_t k = 1; k < pairs.size(); ++k) {
    if (pairs[k - 1] > 0 && pairs[k] / pairs[k - 1] >= widest) {
      widest = pairs[k] / pairs[k - 1];
      result.threshold = (pairs[k] + pairs[k - 1]) / 2;
    }
  }

  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (result.threshold == 0 || (m.at(i, j) + m.at(j, i)) / 2 < result.threshold) {
        parent[Find(parent, i)] = Find(parent, j);
      }
    }
  }
  std::vector<std::size_t> clusterOfRoot(n, n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t root = Find(parent, i);
    if (clusterOfRoot[root] == n) {
      clusterOfRoot[root] = result.clusters.size();
      result.clusters.emplace_back();
    }
    result.clusters[clusterOfRoot[root]].push_back(i);
  }
  return result;
}

std::vector<std::size_t> ClusterOrder(const CoreMatrix& m) {
  std::vector<std::size_t> order;
  for (const auto& cluster : NearClusters(m).clusters) order.insert(order.end(), cluster.begin(), cluster.end());
  return order;
}

CoreMatrix Reordered(const CoreMatrix& m, const std::vector<std::size_t>& order) {
  CoreMatrix out;
  for (std::size_t i : order) {
    out.labels.push_back(m.labels[i]);
    for (std::size_t j : order) out.values.push_back(m.at(i, j));
  }
  return out;
}

}  // namespace report
