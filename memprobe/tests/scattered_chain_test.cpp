#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "abi/errors.h"
#include "memory/aligned_buffer.h"
#include "workloads/scattered_chain.h"

namespace memprobe {
namespace {

// Node indices along a closed chain from start, one full round; fails the
// test unless the chain is one cycle through all `count` nodes.
std::vector<std::uint64_t> RoundFrom(const NodeBuffer& buffer, const ChainNode* start) {
  std::vector<std::uint64_t> order;
  std::set<const ChainNode*> seen;
  const ChainNode* p = start;
  for (std::uint64_t i = 0; i < buffer.count(); ++i) {
    EXPECT_TRUE(p >= buffer.nodes() && p < buffer.nodes() + buffer.count());
    EXPECT_TRUE(seen.insert(p).second) << "node visited twice at step " << i;
    order.push_back(static_cast<std::uint64_t>(p - buffer.nodes()));
    p = p->next;
  }
  EXPECT_EQ(p, start) << "chain not closed";
  return order;
}

struct SeparationCase {
  std::uint64_t nodes;
  std::uint64_t windowBytes;
  std::uint32_t seed;
};

class Separation : public ::testing::TestWithParam<SeparationCase> {};

// Greedy and one-directional: two neighbours share a block only where no
// node of another block is left further on, so from the first such pair to
// the end every node lies in that one block.
TEST_P(Separation, NeighboursDifferInBlockUntilOnlyOneBlockIsLeft) {
  const SeparationCase& c = GetParam();
  NodeBuffer buffer(c.nodes);
  const std::vector<std::uint64_t> order =
      RoundFrom(buffer, BuildScatteredChain(buffer.nodes(), c.nodes, c.windowBytes, c.seed));
  ASSERT_EQ(order.size(), c.nodes);
  const std::uint64_t g = c.windowBytes / 64;
  std::uint64_t firstRepeat = order.size();
  for (std::uint64_t i = 1; i < order.size(); ++i) {
    if (order[i] / g == order[i - 1] / g) {
      firstRepeat = i;
      break;
    }
  }
  for (std::uint64_t i = firstRepeat; i < order.size(); ++i) {
    ASSERT_EQ(order[i] / g, order[firstRepeat] / g) << "a node of another block was left behind at " << i;
  }
  // A real shuffle of many blocks separates everything, or nearly so.
  EXPECT_GE(firstRepeat, order.size() * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Windows, Separation,
                         ::testing::Values(SeparationCase{512, 8192, 7}, SeparationCase{16384, 8192, 0x9E3779B9u ^ 1},
                                           SeparationCase{256, 4096, 3}, SeparationCase{312, 4992, 11}));

// With one node per block, or every node in one block, nothing can be
// separated: the chain is the shuffle itself, as BuildPointerChain links it.
TEST(ScatteredChain, LeavesTheShuffleAloneWhenThereIsNothingToSeparate) {
  for (const std::uint64_t windowBytes :
       {std::uint64_t{0}, std::uint64_t{64}, std::uint64_t{100}, std::uint64_t{1} << 20}) {
    SCOPED_TRACE(windowBytes);
    NodeBuffer scattered(1000), plain(1000);
    const std::vector<std::uint64_t> got =
        RoundFrom(scattered, BuildScatteredChain(scattered.nodes(), 1000, windowBytes, 42));
    const std::vector<std::uint64_t> want = RoundFrom(plain, BuildPointerChain(plain.nodes(), 1000, true, 42));
    EXPECT_EQ(got, want);
  }
}

TEST(ScatteredChain, StartsWhereTheShuffleStartsAndIsTheSameForTheSameSeed) {
  NodeBuffer a(4096), b(4096), plain(4096);
  const ChainNode* first = BuildScatteredChain(a.nodes(), 4096, 8192, 99);
  EXPECT_EQ(first - a.nodes(), BuildPointerChain(plain.nodes(), 4096, true, 99) - plain.nodes());
  EXPECT_EQ(RoundFrom(a, first), RoundFrom(b, BuildScatteredChain(b.nodes(), 4096, 8192, 99)));
}

TEST(ScatteredChain, EmptyAndSingleNode) {
  NodeBuffer one(1);
  EXPECT_EQ(BuildScatteredChain(nullptr, 0, 8192, 1), nullptr);
  ChainNode* only = BuildScatteredChain(one.nodes(), 1, 8192, 1);
  EXPECT_EQ(only, one.nodes());
  EXPECT_EQ(only->next, only);
}

TEST(ScatteredChain, ImpossibleCountIsALengthError) {
  EXPECT_THROW(BuildScatteredChain(nullptr, kMaxChainNodes + 1, 8192, 1), VectorTooLong);
}

struct SizeCase {
  std::uint64_t bufferMiB;
  std::uint64_t windowBytes;
  std::uint64_t wantWindowBytes;
  std::uint64_t wantWindowNodes;
  std::uint64_t wantScatteredNodes;
};

class Sizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(Sizes, WindowIsRaisedAndTheScatteredBufferHoldsFourWindows) {
  const SizeCase& c = GetParam();
  const LocalScatteredSizes s = LocalScatteredSizesFor(c.bufferMiB, c.windowBytes);
  EXPECT_EQ(s.windowBytes, c.wantWindowBytes);
  EXPECT_EQ(s.windowNodes, c.wantWindowNodes);
  EXPECT_EQ(s.scatteredNodes, c.wantScatteredNodes);
}

INSTANTIATE_TEST_SUITE_P(Requests, Sizes,
                         ::testing::Values(SizeCase{0, 0, 8192, 128, 512}, SizeCase{0, 100, 4096, 64, 256},
                                           SizeCase{1, 5000, 5000, 78, 16384}, SizeCase{1, 0, 8192, 128, 16384},
                                           SizeCase{1, 1 << 20, 1 << 20, 16384, 65536},
                                           SizeCase{64, 8192, 8192, 128, 1048576}));

TEST(Sizes, ByteCountBeyondSixtyFourBitsIsAnAllocationFailure) {
  EXPECT_THROW(LocalScatteredSizesFor(std::uint64_t{1} << 44, 0), BadAllocation);
  EXPECT_NO_THROW(LocalScatteredSizesFor((std::uint64_t{1} << 44) - 1, 0));
}

struct SampleCase {
  std::int32_t samples;
  std::int32_t hops;
  std::uint64_t nodes;
  std::int32_t want;
};

class StageSamples : public ::testing::TestWithParam<SampleCase> {};

TEST_P(StageSamples, CappedSoThatNoHopRevisitsALine) {
  const SampleCase& c = GetParam();
  EXPECT_EQ(StageSampleCount(c.samples, c.hops, c.nodes), c.want);
}

INSTANTIATE_TEST_SUITE_P(Caps, StageSamples,
                         ::testing::Values(SampleCase{1000, 16, 128, 8},       // 128 / 16
                                           SampleCase{1000, 200, 128, 1000},   // longer than the window
                                           SampleCase{1000, 16, 16384, 1000},  // the cap is not reached
                                           SampleCase{5, 0, 128, 0}, SampleCase{5, -3, 128, 0},
                                           SampleCase{1000, 100, 512, 5}, SampleCase{0, 16, 128, 0}));

TEST(Seeds, BaselineIsFixedForSeedZeroAndTheScatteredChainIsNot) {
  EXPECT_EQ(BaselineChainSeed(0), 0x12345678u);
  EXPECT_EQ(ScatteredChainSeed(0), 0u);
  EXPECT_EQ(BaselineChainSeed(1), 0x12345679u);
  EXPECT_EQ(ScatteredChainSeed(1), 0x9E3779B8u);
  EXPECT_EQ(ScatteredChainSeed(-1), ~0x9E3779B9u);
}

}  // namespace
}  // namespace memprobe
