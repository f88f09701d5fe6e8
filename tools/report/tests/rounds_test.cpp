#include "rounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace report {
namespace {

TEST(RoundOrders, FollowTheSeed) {
  // Worked out apart from this code: MT19937 seeded with the seed, each
  // round's identity order shuffled front to back, position t swapped with
  // one drawn below t + 1 by the rejection rule of 32-bit values.
  struct Case {
    std::size_t points;
    std::uint32_t seed;
    std::vector<std::vector<std::size_t>> orders;
  };
  const Case cases[] = {
      {4, 12345, {{2, 3, 1, 0}, {2, 3, 0, 1}, {1, 3, 2, 0}, {2, 3, 1, 0}, {1, 0, 2, 3}}},
      {2, 12345, {{1, 0}, {0, 1}, {0, 1}, {0, 1}, {1, 0}}},
      {3, 1, {{0, 1, 2}, {1, 0, 2}, {0, 2, 1}, {0, 1, 2}, {2, 1, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    EXPECT_EQ(RoundOrders(c.points, c.orders.size(), c.seed), c.orders);
  }
}

TEST(RoundOrder, DrawsEachRoundFromTheRunsEngine) {
  std::mt19937 engine(7);
  EXPECT_EQ(RoundOrder(5, engine), (std::vector<std::size_t>{0, 4, 1, 2, 3}));
  EXPECT_EQ(RoundOrder(5, engine), (std::vector<std::size_t>{2, 1, 0, 3, 4}));
  EXPECT_EQ(RoundOrder(1, engine), (std::vector<std::size_t>{0}));
  EXPECT_TRUE(RoundOrder(0, engine).empty());
}

TEST(RoundOrders, EveryPointOnceARoundAndEveryRoundWithSeedZero) {
  std::vector<std::size_t> all(9);
  std::iota(all.begin(), all.end(), std::size_t{0});
  for (std::uint32_t seed : {0u, 7u}) {
    const auto orders = RoundOrders(9, 6, seed);
    ASSERT_EQ(orders.size(), 6u);
    for (auto order : orders) {
      std::sort(order.begin(), order.end());
      EXPECT_EQ(order, all);
    }
  }
  EXPECT_EQ(RoundOrders(0, 3, 1), (std::vector<std::vector<std::size_t>>(3)));
  EXPECT_TRUE(RoundOrders(4, 0, 1).empty());
}

TEST(ShareOfRound, RoundsTakeAtLeastTheWhole) {
  EXPECT_EQ(ShareOfRound(10, 5), 2u);
  EXPECT_EQ(ShareOfRound(11, 5), 3u);
  EXPECT_EQ(ShareOfRound(1, 5), 1u);
  EXPECT_EQ(ShareOfRound(4194304, 5), 838861u);
  EXPECT_EQ(ShareOfRound(7, 0), 7u);
}

}  // namespace
}  // namespace report
