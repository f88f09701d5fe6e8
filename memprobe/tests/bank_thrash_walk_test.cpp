#include <gtest/gtest.h>

#include <new>

#include "bandwidth/bank_thrash_walk.h"
#include "latency/latency_sampling.h"
#include "memory/aligned_buffer.h"
#include "scripted_ticks.h"

namespace memprobe {
namespace {

TEST(BankThrash, AccessCountIsCappedThenRaisedToOneLap) {
  struct Case {
    std::uint64_t mib;
    std::int32_t passes;
    std::uint64_t nodes, accesses;
  };
  for (const Case c : {
           Case{1, 10, 16384, 163840}, Case{1024, 10, 16777216, 67108864},  // four laps: the cap
           Case{8192, 1, 134217728, 134217728},                             // one lap beyond the cap
           Case{1, 0x7FFFFFFF, 16384, 67108864},  // passes x n far beyond the cap, no overflow
           Case{0, 3, 4096, 12288},               // the floor of 4,096 nodes
       }) {
    SCOPED_TRACE(::testing::Message() << c.mib << " MiB, " << c.passes << " passes");
    const std::uint64_t n = BankThrashNodeCount(c.mib);
    EXPECT_EQ(n, c.nodes);
    EXPECT_EQ(BankThrashAccessCount(c.passes, n), c.accesses);
  }
  EXPECT_THROW(BankThrashNodeCount(std::uint64_t{1} << 44), std::bad_alloc);
}

TEST(BankThrash, FiguresFromKnownTicks) {
  // 2.5 GHz, 250 ticks per access: 100 ns, and 64 bytes per 100 ns.
  const BankThrashFigures f = BankThrashFiguresOf(163840ull * 250, 163840, 2.5e9);
  EXPECT_DOUBLE_EQ(f.nsPerAccess, 100.0);
  EXPECT_DOUBLE_EQ(f.lineGiBps, 0.64e9 / 1073741824.0);
  // Whatever the ticks, the two results multiply to 64 / 1.073741824.
  for (std::uint64_t ticks : {1ull, 977ull, 123456789ull, 1ull << 40}) {
    const BankThrashFigures g = BankThrashFiguresOf(ticks, 67108864, 3.1e9);
    EXPECT_NEAR(g.lineGiBps * g.nsPerAccess, 64 / 1.073741824, 1e-9) << ticks << " ticks";
  }
  const BankThrashFigures none = BankThrashFiguresOf(0, 16384, 2.5e9);
  EXPECT_EQ(none.nsPerAccess, 0.0);
  EXPECT_EQ(none.lineGiBps, 0.0);
}

TEST(BankThrash, UnrolledWalkMakesExactlyHLoads) {
  NodeBuffer buffer(50);
  const ChainNode* start = BuildPointerChain(buffer.nodes(), 50, true, 7u);
  for (std::uint64_t h : {1ull, 15ull, 16ull, 37ull, 50ull, 161ull}) {
    auto script = testing::IntervalScript<std::uint64_t>(10, {4321});
    const TimedWalk walk = TimeUnrolledWalk(testing::ScriptedTicks{&script}, start, h);
    EXPECT_EQ(walk.ticks, 4321u);
    EXPECT_EQ(walk.end, Hop(start, static_cast<std::int32_t>(h))) << h << " loads";
  }
}

}  // namespace
}  // namespace memprobe
