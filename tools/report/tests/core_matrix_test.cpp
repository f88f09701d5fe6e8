/*
 * Pins down the text table, the CSV, the value range, the clustering and the reordering of a
 * core-to-core matrix. Matrices are square and stored row by row, with the initiator as the row
 * and the responder as the column, so one pair can differ by direction. Small literal matrices
 * check the formatting, while one generated five-core matrix feeds both the clustering and the
 * ordering tests, so changing it moves the expected results of both.
 */
#include <gtest/gtest.h>

#include "core_matrix.h"

namespace report {
namespace {

const CoreMatrix kTwo{{"0", "12"}, {0, 81.25, 79.5, 0}};

TEST(FormatMatrixTable, LabelsBothWaysAndDashesOnTheDiagonal) {
  EXPECT_EQ(FormatMatrixTable(kTwo),
            "         0    12\n"
            "   0     -  81.2\n"  // %.1f rounds 81.25 to even
            "  12  79.5     -\n");
  EXPECT_EQ(FormatMatrixTable(CoreMatrix{.labels = {"0"}, .values = {0}}), "   0\n0  -\n");
}

TEST(FormatMatrixCsv, EveryValueWithThreeDecimals) {
  EXPECT_EQ(FormatMatrixCsv(kTwo),
            "initiator\\responder,0,12\n"
            "0,0.000,81.250\n"
            "12,79.500,0.000\n");
}

TEST(OffDiagonalRange, IgnoresTheDiagonal) {
  // Rows are {0, 5, 9}, {7, 0, 3} and {4, 8, 0}. The zero diagonal would win as the minimum if it
  // were counted; without it 3 sits at row 1, column 2.
  const MatrixRange r = OffDiagonalRange(CoreMatrix{.labels = {"a", "b", "c"}, .values = {0, 5, 9, 7, 0, 3, 4, 8, 0}});
  EXPECT_EQ(r.lo, 3);
  EXPECT_EQ(r.loRow, 1u);
  EXPECT_EQ(r.loColumn, 2u);
  EXPECT_EQ(r.hi, 9);
  EXPECT_EQ(r.hiRow, 0u);
  EXPECT_EQ(r.hiColumn, 2u);
  const MatrixRange one = OffDiagonalRange(CoreMatrix{.labels = {"a"}, .values = {0}});
  EXPECT_EQ(one.lo + one.hi, 0);
}

// Two complexes of cores: {0, 1, 3} near each other at ~40 ns, {2, 4} at ~45,
// ~120 ns between them, with some noise and asymmetry.
CoreMatrix TwoComplexes() {
  const double near = 40, far = 120;
  const int complexOf[5] = {0, 0, 1, 0, 1};
  CoreMatrix m{.labels = {"0", "1", "2", "3", "4"}, .values = std::vector<double>(25, 0.0)};
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t j = 0; j < 5; ++j) {
      // Adding i makes the directions differ: 0 -> 1 is 40 but 1 -> 0 is 41. Near values end up in
      // 40 to 49 and far ones in 120 to 124, which leaves one wide gap.
      if (i != j)
        m.values[i * 5 + j] = (complexOf[i] == complexOf[j] ? near + 5.0 * complexOf[i] : far) + static_cast<double>(i);
    }
  }
  return m;
}

TEST(NearClusters, SplitsAtTheWidestGap) {
  const CoreClusters c = NearClusters(TwoComplexes());
  ASSERT_EQ(c.clusters.size(), 2u);
  EXPECT_EQ(c.clusters[0], (std::vector<std::size_t>{0, 1, 3}));
  EXPECT_EQ(c.clusters[1], (std::vector<std::size_t>{2, 4}));
  EXPECT_GT(c.threshold, 50);
  EXPECT_LT(c.threshold, 120);
}

TEST(NearClusters, AnEvenMachineIsOneCluster) {
  CoreMatrix even{.labels = {"0", "1", "2"}, .values = {0, 50, 52, 51, 0, 55, 53, 54, 0}};
  const CoreClusters c = NearClusters(even);
  // A threshold of 0 marks that no gap was wide enough to split on.
  EXPECT_EQ(c.threshold, 0);
  ASSERT_EQ(c.clusters.size(), 1u);
  EXPECT_EQ(c.clusters[0].size(), 3u);
  EXPECT_TRUE(NearClusters(CoreMatrix{}).clusters.empty());
}

TEST(ClusterOrder, NearCoresSitTogetherWithTheirValuesMoved) {
  const CoreMatrix m = TwoComplexes();
  const std::vector<std::size_t> order = ClusterOrder(m);
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 3, 2, 4}));
  const CoreMatrix r = Reordered(m, order);
  EXPECT_EQ(r.labels, (std::vector<std::string>{"0", "1", "3", "2", "4"}));
  // Row "3" (initiator 3), column "2": the far pair 3 -> 2 = 120 + 3.
  EXPECT_EQ(r.at(2, 3), m.at(3, 2));
  EXPECT_EQ(r.at(2, 3), 123);
  EXPECT_EQ(r.at(4, 3), m.at(4, 2));
  EXPECT_EQ(r.at(3, 3), 0);
}

}  // namespace
}  // namespace report
