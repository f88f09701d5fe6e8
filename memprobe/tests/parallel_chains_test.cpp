#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "abi/errors.h"
#include "memory/aligned_buffer.h"
#include "workloads/parallel_chains.h"

namespace memprobe {
namespace {

// Lengths of the chains from each head, failing unless every chain is closed
// and the chains together use every node of the buffer exactly once.
std::vector<std::uint64_t> ChainLengths(const NodeBuffer& buffer, const std::vector<ChainNode*>& heads) {
  std::set<const ChainNode*> seen;
  std::vector<std::uint64_t> lengths;
  for (const ChainNode* head : heads) {
    EXPECT_NE(head, nullptr);
    if (head == nullptr) continue;
    std::uint64_t length = 0;
    const ChainNode* p = head;
    do {
      EXPECT_TRUE(p >= buffer.nodes() && p < buffer.nodes() + buffer.count());
      if (!seen.insert(p).second) {
        ADD_FAILURE() << "node " << (p - buffer.nodes()) << " is in two chains or twice in one";
        return lengths;
      }
      ++length;
      p = p->next;
    } while (p != head);
    lengths.push_back(length);
  }
  EXPECT_EQ(seen.size(), buffer.count()) << "some nodes are in no chain";
  return lengths;
}

struct SplitCase {
  std::uint64_t nodes;
  std::int32_t requested;
  std::vector<std::uint64_t> lengths;
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, DisjointClosedCompleteAndWithinOneOfEachOther) {
  const SplitCase& c = GetParam();
  NodeBuffer buffer(c.nodes);
  std::vector<ChainNode*> heads{reinterpret_cast<ChainNode*>(1)};  // emptied first
  BuildParallelChains(buffer.nodes(), c.nodes, c.requested, 5, heads);
  EXPECT_EQ(ChainLengths(buffer, heads), c.lengths);
}

INSTANTIATE_TEST_SUITE_P(Counts, Split,
                         ::testing::Values(SplitCase{16384, 3, {5462, 5461, 5461}},
                                           SplitCase{49152, 12, std::vector<std::uint64_t>(12, 4096)},
                                           SplitCase{131072, 32, std::vector<std::uint64_t>(32, 4096)},
                                           SplitCase{1, 8, {1}},     // one node pointing to itself
                                           SplitCase{5, 4, {3, 2}},  // at most count / 2 chains
                                           SplitCase{3, 0, {3}}, SplitCase{2, -5, {2}}, SplitCase{0, 4, {}}));

TEST(ParallelChains, SameSeedSameChainsSeedZeroFresh) {
  NodeBuffer a(4096), b(4096), c(4096);
  std::vector<ChainNode*> ha, hb, hc;
  BuildParallelChains(a.nodes(), 4096, 4, 77, ha);
  BuildParallelChains(b.nodes(), 4096, 4, 77, hb);
  for (std::size_t i = 0; i < ha.size(); ++i) {
    EXPECT_EQ(ha[i] - a.nodes(), hb[i] - b.nodes());
    EXPECT_EQ(ha[i]->next - a.nodes(), hb[i]->next - b.nodes());
  }
  BuildParallelChains(a.nodes(), 4096, 4, 0, ha);
  BuildParallelChains(c.nodes(), 4096, 4, 0, hc);
  bool differ = false;
  for (std::uint64_t k = 0; k < 4096; ++k)
    differ = differ || (a.nodes()[k].next - a.nodes()) != (c.nodes()[k].next - c.nodes());
  EXPECT_TRUE(differ);
}

TEST(ParallelChains, ImpossibleCountIsALengthError) {
  std::vector<ChainNode*> heads;
  EXPECT_THROW(BuildParallelChains(nullptr, kMaxChainNodes + 1, 4, 1, heads), VectorTooLong);
}

struct PlanCase {
  std::uint64_t bufferMiB;
  std::int32_t chains, hops, samples;
  MlpPlan want;
};

class Plan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plan, AdjustsTheRequestAndSizesTheBuffer) {
  const PlanCase& c = GetParam();
  const MlpPlan got = PlanMlp(c.bufferMiB, c.chains, c.hops, c.samples);
  EXPECT_EQ(got.chains, c.want.chains);
  EXPECT_EQ(got.hops, c.want.hops);
  EXPECT_EQ(got.samples, c.want.samples);
  EXPECT_EQ(got.nodes, c.want.nodes);
}

INSTANTIATE_TEST_SUITE_P(Requests, Plan,
                         ::testing::Values(PlanCase{1, 0, 64, 2000, {12, 64, 2000, 49152}},
                                           PlanCase{1, 40, 64, 2000, {32, 64, 2000, 131072}},
                                           PlanCase{1, 3, 64, 2000, {3, 64, 2000, 16384}},
                                           PlanCase{64, 32, 64, 2000, {32, 64, 2000, 1048576}},
                                           PlanCase{1, -7, 1, 10, {12, 8, 1000, 49152}},
                                           PlanCase{1024, 16, 8, 1000, {16, 8, 1000, 16777216}}));

TEST(Plan, ByteCountBeyondSixtyFourBitsIsAnAllocationFailure) {
  EXPECT_THROW(PlanMlp(std::uint64_t{1} << 44, 4, 8, 1000), BadAllocation);
}

TEST(Efficiency, NeverBelowOneNeverAboveTheChainCount) {
  struct Case {
    double baseline, mean;
    std::int32_t active;
    double want;
  };
  for (const Case& c : {Case{100, 25, 8, 4.0}, Case{100, 200, 8, 1.0}, Case{100, 1, 8, 8.0}, Case{100, 100, 1, 1.0},
                        Case{90, 30, 2, 2.0}, Case{1.0, 0.0, 4, 4.0}}) {
    SCOPED_TRACE(::testing::Message() << c.baseline << " / " << c.mean << " over " << c.active);
    EXPECT_DOUBLE_EQ(MlpEfficiency(c.baseline, c.mean, c.active), c.want);
  }
}

TEST(Efficiency, LineRateIsSixtyFourBytesPerHopInGiB) {
  EXPECT_DOUBLE_EQ(MlpLineGiBps(1.0), 64e9 / 1073741824.0);
  EXPECT_DOUBLE_EQ(MlpLineGiBps(64.0), 1e9 / 1073741824.0);
}

}  // namespace
}  // namespace memprobe
