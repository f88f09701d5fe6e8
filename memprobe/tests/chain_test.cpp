#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "memory/chain.h"
#include "abi/errors.h"
#include "memory/aligned_buffer.h"

namespace memprobe {
namespace {

// The visiting order of a chain: order[0] is the start, order[i + 1] follows order[i].
std::vector<std::uint64_t> VisitOrder(const ChainNode* nodes, const ChainNode* start, std::uint64_t count) {
  std::vector<std::uint64_t> order;
  const ChainNode* p = start;
  for (std::uint64_t i = 0; i < count && p != nullptr; ++i) {
    order.push_back(static_cast<std::uint64_t>(p - nodes));
    p = p->next;
  }
  return order;
}

// The C++ standard fixes this value of the engine the chains are shuffled with.
TEST(Mt19937, TenThousandthValueOfDefaultSeed) {
  std::mt19937 engine;
  engine.discard(9999);
  EXPECT_EQ(engine(), 4123659995u);
  EXPECT_EQ(std::mt19937::default_seed, 5489u);
}

struct ChainCase {
  std::uint32_t seed;
  std::vector<std::uint64_t> order;
};

class KnownChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(KnownChain, SeedGivesTheReferenceOrder) {
  const ChainCase& c = GetParam();
  const std::uint64_t count = c.order.size();
  NodeBuffer buffer(count);
  const ChainNode* start = BuildPointerChain(buffer.nodes(), count, false, c.seed);
  EXPECT_EQ(VisitOrder(buffer.nodes(), start, count), c.order);
}

INSTANTIATE_TEST_SUITE_P(ReferenceShuffle, KnownChain,
                         ::testing::Values(ChainCase{1, {3, 5, 2, 7, 0, 8, 6, 4, 1, 9}},
                                           ChainCase{12345, {5, 10, 8, 4, 13, 14, 7, 1, 6, 11, 9, 15, 0, 12, 2, 3}},
                                           ChainCase{0x12345678, {6, 5, 0, 7, 2, 1, 3, 4}}, ChainCase{42, {1, 0}}));

// What must hold of any chain: every link a node start inside the buffer, one
// cycle (closed) or exactly one null (open), and bytes 8-63 untouched.
void ExpectWellFormed(const NodeBuffer& buffer, const ChainNode* start, bool closed) {
  const std::uint64_t count = buffer.count();
  const ChainNode* nodes = buffer.nodes();
  std::uint64_t nulls = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    const ChainNode* next = nodes[i].next;
    if (next == nullptr) {
      ++nulls;
    } else {
      ASSERT_GE(next, nodes);
      ASSERT_LT(next, nodes + count);
    }
    static const unsigned char zeros[56] = {};
    ASSERT_EQ(std::memcmp(nodes[i].untouched, zeros, sizeof zeros), 0) << "node " << i;
  }
  EXPECT_EQ(nulls, closed ? 0u : 1u);

  std::set<const ChainNode*> seen;
  const ChainNode* p = start;
  for (std::uint64_t i = 0; i < count; ++i) {
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(seen.insert(p).second);
    p = p->next;
  }
  EXPECT_EQ(p, closed ? start : nullptr);
}

TEST(BuildPointerChain, ClosedAndOpenChainsAreWellFormed) {
  for (std::uint64_t count : {1u, 2u, 3u, 64u, 1000u, 16384u}) {
    for (bool closed : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "count " << count << (closed ? " closed" : " open"));
      NodeBuffer buffer(count);
      const ChainNode* start = BuildPointerChain(buffer.nodes(), count, closed, 7u);
      ExpectWellFormed(buffer, start, closed);
    }
  }
}

TEST(BuildPointerChain, SingleNodePointsToItselfOrToNull) {
  NodeBuffer closed(1);
  EXPECT_EQ(BuildPointerChain(closed.nodes(), 1, true, 9u), closed.nodes());
  EXPECT_EQ(closed.nodes()[0].next, closed.nodes());
  NodeBuffer open(1);
  EXPECT_EQ(BuildPointerChain(open.nodes(), 1, false, 9u), open.nodes());
  EXPECT_EQ(open.nodes()[0].next, nullptr);
}

TEST(BuildPointerChain, ZeroNodesGiveNoChain) { EXPECT_EQ(BuildPointerChain(nullptr, 0, false, 1u), nullptr); }

TEST(BuildPointerChain, SameSeedSameLinksAndSeedZeroVaries) {
  const std::uint64_t count = 4096;
  NodeBuffer a(count), b(count), c(count);
  BuildPointerChain(a.nodes(), count, true, 99u);
  BuildPointerChain(b.nodes(), count, true, 99u);
  for (std::uint64_t i = 0; i < count; ++i) ASSERT_EQ(a.nodes()[i].next - a.nodes(), b.nodes()[i].next - b.nodes());

  const ChainNode* s1 = BuildPointerChain(b.nodes(), count, false, 0u);
  const auto first = VisitOrder(b.nodes(), s1, count);
  const ChainNode* s2 = BuildPointerChain(c.nodes(), count, false, 0u);
  EXPECT_NE(first, VisitOrder(c.nodes(), s2, count));
}

TEST(BuildPointerChain, CountBeyondAnIndexArrayIsTooLong) {
  try {
    BuildPointerChain(nullptr, kMaxChainNodes + 1, false, 1u);
    FAIL() << "no exception";
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "vector too long");
  }
}

TEST(DrawBelow, StaysInRangeForWideBounds) {
  std::mt19937 engine(3u);
  for (std::uint64_t m : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{0xFFFFFFFF}, std::uint64_t{0x100000000},
                          std::uint64_t{0x100000001}, kMaxChainNodes + 1}) {
    for (int i = 0; i < 200; ++i) ASSERT_LT(DrawBelow(engine, m), m);
  }
}

TEST(NodeCount, SizesThatWrapRaiseBadAllocation) {
  EXPECT_EQ(NodeCountForMiB(0), 0u);
  EXPECT_EQ(NodeCountForMiB(1), 16384u);
  EXPECT_EQ(NodeCountForMiB((std::uint64_t{1} << 44) - 1), ((std::uint64_t{1} << 44) - 1) * 16384);
  for (std::uint64_t mib : {std::uint64_t{1} << 44, std::uint64_t{1} << 50, ~std::uint64_t{0}}) {
    try {
      NodeCountForMiB(mib);
      FAIL() << mib;
    } catch (const std::bad_alloc& e) {
      EXPECT_STREQ(e.what(), "bad allocation");
    }
  }
}

// That they are caught as the standard types is shown where they leave the
// library (latency_test, chain building above).
TEST(Errors, CarryTheHostsTexts) {
  EXPECT_STREQ(BadAllocation().what(), "bad allocation");
  EXPECT_STREQ(BadArrayNewLength().what(), "bad array new length");
  EXPECT_STREQ(VectorTooLong().what(), "vector too long");
}

}  // namespace
}  // namespace memprobe
