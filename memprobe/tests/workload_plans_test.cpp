#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "bandwidth/game_like_plan.h"
#include "memory/chain.h"
#include "abi/errors.h"
#include "workloads/refresh_tail.h"
#include "workloads/rw_turnaround_kernel.h"
#include "workloads/stutter_plan.h"

namespace memprobe {
namespace {

TEST(StutterWorkers, SkipTheMeasuringProcessor) {
  using Cpus = std::vector<std::int32_t>;
  EXPECT_EQ(AssignStutterWorkerCpus(4, 1), (Cpus{0, 2, 3, 4}));
  EXPECT_EQ(AssignStutterWorkerCpus(3, 2), (Cpus{0, 1, 3}));
  EXPECT_EQ(AssignStutterWorkerCpus(3, -1), (Cpus{0, 1, 2}));
  EXPECT_EQ(AssignStutterWorkerCpus(2, 0), (Cpus{1, 2}));
  EXPECT_EQ(AssignStutterWorkerCpus(2, 9), (Cpus{0, 1}));
  EXPECT_EQ(AssignStutterWorkerCpus(0, 1), Cpus{});
}

TEST(StutterWorkers, PausesPerBlockFollowTheIntensity) {
  struct Case {
    std::int32_t intensity;
    std::int64_t pauses;
  };
  for (const Case& c : {Case{100, 0}, Case{250, 0}, Case{99, 10}, Case{50, 500}, Case{0, 1000}, Case{-10, 1100}}) {
    EXPECT_EQ(StutterPauseCount(c.intensity), c.pauses) << c.intensity;
  }
}

TEST(StutterPercent, FramesStrictlyAboveOneAndAHalfMedians) {
  const std::vector<double> equal(1001, 40.0);
  EXPECT_EQ(StutterPercent(equal.data(), equal.size()), 0.0);

  std::vector<double> tenSlow(990, 10.0);
  tenSlow.insert(tenSlow.end(), 10, 15.5);  // median 10, threshold 15
  EXPECT_DOUBLE_EQ(StutterPercent(tenSlow.data(), tenSlow.size()), 1.0);

  std::vector<double> atThreshold(990, 10.0);
  atThreshold.insert(atThreshold.end(), 10, 15.0);  // equal to the threshold: not slow
  EXPECT_EQ(StutterPercent(atThreshold.data(), atThreshold.size()), 0.0);

  EXPECT_EQ(StutterPercent(nullptr, 0), 0.0);
}

TEST(RefreshTail, PositionOfTheNinetyNinePointNinthPercentile) {
  std::vector<double> ramp(1001);
  std::iota(ramp.begin(), ramp.end(), 0.0);
  const RefreshTail t = RefreshTailOfSorted(ramp.data(), ramp.size());
  EXPECT_EQ(t.p999Ns, 999.0);  // position 1000 x 0.999 = 999: the second largest
  EXPECT_EQ(t.maxNs, 1000.0);

  const double one = 87.5;
  EXPECT_EQ(RefreshTailOfSorted(&one, 1).p999Ns, 87.5);
  EXPECT_EQ(RefreshTailOfSorted(&one, 1).maxNs, 87.5);

  const double two[] = {100.0, 300.0};
  EXPECT_DOUBLE_EQ(RefreshTailOfSorted(two, 2).p999Ns, 100.0 * (1 - 0.999) + 300.0 * 0.999);
  EXPECT_EQ(RefreshTailOfSorted(two, 2).maxNs, 300.0);

  EXPECT_EQ(RefreshTailOfSorted(nullptr, 0).maxNs, 0.0);
}

TEST(RwTurnaround, BytesCountedPerPassOfOneMiB) {
  const std::uint64_t n = RwTurnaroundElements(1);
  ASSERT_EQ(n, 262144u);
  const std::uint64_t limit = RwTurnaroundLimit(n);
  EXPECT_EQ(limit, 261888u);
  EXPECT_EQ(RwTurnaroundPassBytes(limit, 0), 2095104.0);
  EXPECT_EQ(RwTurnaroundPassBytes(limit, 1), 1571328.0);
  for (const std::int32_t fourToOne : {2, 7, -1}) EXPECT_EQ(RwTurnaroundPassBytes(limit, fourToOne), 1309440.0);
}

TEST(RwTurnaround, SmallOrOverflowingSizesDoNotWrap) {
  EXPECT_EQ(RwTurnaroundLimit(255), 0u);
  EXPECT_EQ(RwTurnaroundLimit(256), 0u);
  EXPECT_EQ(RwTurnaroundLimit(288), 32u);
  EXPECT_EQ(RwTurnaroundElements(0), 0u);
  EXPECT_THROW(RwTurnaroundElements(std::uint64_t{1} << 44), BadAllocation);
}

struct GameLikeCase {
  std::uint64_t bufferMiB;
  std::int32_t passes, firstCpu, lastCpu;
  std::int32_t threads;
  std::uint64_t elements;
};

class GameLike : public ::testing::TestWithParam<GameLikeCase> {};

TEST_P(GameLike, ShareRoundedDownToWholeBlocks) {
  const GameLikeCase& c = GetParam();
  const GameLikePlan plan = PlanGameLike(c.bufferMiB, c.passes, c.firstCpu, c.lastCpu);
  EXPECT_EQ(plan.threads, c.threads);
  if (c.threads != 0) {
    EXPECT_EQ(plan.elements, c.elements);
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, GameLike,
                         ::testing::Values(GameLikeCase{1, 1, 3, 3, 1, 262144},  // 4,096 blocks
                                           GameLikeCase{1, 1, 0, 2, 3, 87360},   // share 349,525: 1,365 blocks
                                           GameLikeCase{1, 1, 0, 7, 8, 32768},   // 512 blocks
                                           GameLikeCase{1, 1, 0, 63, 64, 4096},  // 64 blocks
                                           GameLikeCase{1, 1, -2, 1, 4, 65536},  // negative indices run unpinned
                                           GameLikeCase{1, 1, 0, 64, 0, 0},      // 65 processors: refused, not wrapped
                                           GameLikeCase{1, 0, 0, 3, 0, 0}, GameLikeCase{1, -1, 0, 3, 0, 0},
                                           GameLikeCase{0, 1, 0, 3, 0, 0}, GameLikeCase{1, 1, 4, 3, 0, 0},
                                           GameLikeCase{1, 1, INT32_MIN, INT32_MAX, 0, 0}));

TEST(GameLike, ByteCountBeyondSixtyFourBitsIsAnAllocationFailure) {
  EXPECT_THROW(PlanGameLike(std::uint64_t{1} << 44, 1, 0, 0), BadAllocation);
}

TEST(GameLike, BlockOrdersAreTheChainShuffleWithPerWorkerSeeds) {
  EXPECT_EQ(BlockOrderSeed(0), 12345u);
  EXPECT_EQ(BlockOrderSeed(1), 20264u);
  EXPECT_EQ(BlockOrderSeed(600000), 600000u * 7919u + 12345u);  // wraps in 32 bits
  for (const std::uint32_t worker : {0u, 1u, 5u}) {
    const std::vector<std::uint32_t> order = ShuffledBlockOrder(1365, BlockOrderSeed(worker));
    std::vector<std::uint64_t> nodeOrder(1365);
    std::mt19937 engine(BlockOrderSeed(worker));
    ShuffleNodeOrder(nodeOrder.data(), nodeOrder.size(), engine);
    EXPECT_TRUE(std::equal(order.begin(), order.end(), nodeOrder.begin())) << "worker " << worker;
  }
  EXPECT_NE(ShuffledBlockOrder(512, BlockOrderSeed(0)), ShuffledBlockOrder(512, BlockOrderSeed(1)));
}

TEST(GameLike, PhaseFigureIsBytesPerSecondInGiB) {
  EXPECT_DOUBLE_EQ(PhaseGiBps(1u << 30, 1, 1, 1, 1e9), 1.0);
  EXPECT_DOUBLE_EQ(PhaseGiBps(1u << 20, 8, 4, 2, 0.25e9), 8 * 4 * 2 * 4.0 / 1024);
  EXPECT_EQ(PhaseGiBps(1u << 20, 8, 4, 1, 0.0), 0.0);
  EXPECT_EQ(PhaseGiBps(1u << 20, 8, 4, 1, -5.0), 0.0);
}

}  // namespace
}  // namespace memprobe
