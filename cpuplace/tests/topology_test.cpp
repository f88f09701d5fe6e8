// Ordering and mask translation over plain records: exact answers on machines
// described in one line.
#include <gtest/gtest.h>

#include <cstring>
#include <unordered_set>

#include "fake_machine.h"
#include "topology/topology.h"

namespace cpuplace {
namespace {

using testing::MakeCpuSet;
using testing::ParseMachine;

CpuSetTopology TopologyOf(const std::string& description) {
  CpuSetTopology t;
  EXPECT_TRUE(BuildTopologyFromRecords(ParseMachine(description).records, t)) << description;
  return t;
}

std::vector<std::uint32_t> IdRange(std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 0; i < count; ++i) ids.push_back(first + i);
  return ids;
}

TEST(Topology, OrderIsGroupThenLogicalProcessorWhateverTheSystemOrder) {
  struct Case {
    const char* machine;
    std::uint32_t n;
    std::uint64_t firstMask;
    bool descendingIds;  // IDs run against the index: an order by ID is wrong
  };
  for (const Case& c :
       {Case{"groups=1 per_group=16", 16, 0xFFFF, false}, Case{"groups=2 per_group=40", 80, ~std::uint64_t{0}, false},
        Case{"groups=2 per_group=40 order=reversed", 80, ~std::uint64_t{0}, false},
        Case{"groups=2 per_group=40 order=shuffled other_records=5", 80, ~std::uint64_t{0}, false},
        Case{"groups=4 per_group=3 order=shuffled", 12, 0xFFF, false},
        Case{"groups=2 per_group=40 ids=descending", 80, ~std::uint64_t{0}, true},
        Case{"groups=2 per_group=8 ids=descending order=shuffled", 16, 0xFFFF, true}}) {
    SCOPED_TRACE(c.machine);
    const CpuSetTopology t = TopologyOf(c.machine);
    auto idOf = [&](std::uint32_t index) { return c.descendingIds ? 0x100 + (c.n - 1 - index) : 0x100 + index; };
    ASSERT_EQ(t.ids.size(), c.n);
    for (std::uint32_t i = 0; i < c.n; ++i) EXPECT_EQ(t.ids[i], idOf(i)) << "index " << i;
    EXPECT_EQ(t.firstIndexesMask, c.firstMask);
    ASSERT_EQ(t.indexOf.size(), c.n);
    for (std::uint32_t i = 0; i < c.n; ++i) EXPECT_EQ(t.indexOf.at(idOf(i)), i);
  }
}

TEST(IndexMask, GroupOneWithTheLowerIdsStillHasTheHigherIndexes) {
  // Index 0 is group 0, logical processor 0, whose ID is the highest.
  const CpuSetTopology t = TopologyOf("groups=2 per_group=4 ids=descending order=reversed");
  const std::uint64_t firstOfEachGroup = 0b0001'0001;
  EXPECT_EQ(IndexMaskToCpuSetIds(t, &firstOfEachGroup, 1), (std::vector<std::uint32_t>{0x107, 0x103}));
  const std::vector<std::uint32_t> lowestIds = {0x100, 0x101};  // group 1, logical processors 3 and 2
  std::uint64_t word = 0;
  TopologyIdsToIndexMask(t, lowestIds.data(), 2, &word, 1);
  EXPECT_EQ(word, 0b1100'0000u);
}

TEST(Topology, GroupOneListedFirstStillComesSecond) {
  // Group 1 first in the system list, each group in its own order.
  std::vector<CpuSetRecord> records;
  for (std::uint8_t lp = 0; lp < 40; ++lp) records.push_back(MakeCpuSet(0x200u + lp, 1, lp));
  for (std::uint8_t lp = 0; lp < 40; ++lp) records.push_back(MakeCpuSet(0x100u + lp, 0, lp));
  CpuSetTopology t;
  ASSERT_TRUE(BuildTopologyFromRecords(records, t));
  EXPECT_EQ(t.ids[0], 0x100u);
  EXPECT_EQ(t.ids[39], 0x127u);
  EXPECT_EQ(t.ids[40], 0x200u);
  EXPECT_EQ(t.indexOf.at(0x200), 40u);
}

TEST(Topology, NoCpuSetRecordsMeansNoTopology) {
  CpuSetTopology t;
  EXPECT_FALSE(BuildTopologyFromRecords({}, t));
  auto records = ParseMachine("per_group=0 other_records=3").records;
  ASSERT_EQ(records.size(), 3u);
  EXPECT_FALSE(BuildTopologyFromRecords(records, t));
  EXPECT_TRUE(t.ids.empty());
}

TEST(Topology, RepeatedIdKeepsItsFirstIndex) {
  CpuSetTopology t;
  const std::vector<CpuSetRecord> records = {MakeCpuSet(7, 0, 0), MakeCpuSet(7, 0, 1), MakeCpuSet(9, 0, 2)};
  ASSERT_TRUE(BuildTopologyFromRecords(records, t));
  EXPECT_EQ(t.ids.size(), 3u);
  EXPECT_EQ(t.indexOf.at(7), 0u);
}

TEST(IndexMask, BitsBecomeIdsInIndexOrder) {
  const CpuSetTopology t80 = TopologyOf("groups=2 per_group=40 order=reversed");
  const CpuSetTopology t16 = TopologyOf("per_group=16");
  struct Case {
    const char* what;
    const CpuSetTopology* topology;
    std::vector<std::uint64_t> words;
    std::vector<std::uint32_t> ids;
  };
  const std::vector<Case> cases = {
      {"one word", &t80, {0b101}, {0x100, 0x102}},
      {"bits 64-79 in word 1", &t80, {0, 0xFFFF}, IdRange(0x140, 16)},
      {"word 1 beyond 80 sets",
       &t80,
       {1, ~std::uint64_t{0}},
       [] {
         auto ids = IdRange(0x140, 16);
         ids.insert(ids.begin(), 0x100);
         return ids;
       }()},
      {"bit 70 on 16 sets", &t16, {0, 1u << 6}, {}},
      {"bits at and above n", &t16, {0xFFFF0001}, {0x100}},
      {"three words on 16 sets", &t16, {0x8000, 1, 1}, {0x10F}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IndexMaskToCpuSetIds(*c.topology, c.words.data(), static_cast<std::uint32_t>(c.words.size())), c.ids)
        << c.what;
  }
}

TEST(IndexMask, IdsBecomeBitsThatFitTheWords) {
  const CpuSetTopology t = TopologyOf("groups=2 per_group=40 order=shuffled");
  const std::vector<std::uint32_t> ids = {0x100, 0x13F, 0x140, 0x14F, 0x999};
  std::uint64_t two[2] = {7, 7};
  TopologyIdsToIndexMask(t, ids.data(), static_cast<std::uint32_t>(ids.size()), two, 2);
  EXPECT_EQ(two[0], (std::uint64_t{1} << 63) | 1);
  EXPECT_EQ(two[1], (std::uint64_t{1} << 15) | 1);
  std::uint64_t one[1] = {7};
  TopologyIdsToIndexMask(t, ids.data(), static_cast<std::uint32_t>(ids.size()), one, 1);
  EXPECT_EQ(one[0], (std::uint64_t{1} << 63) | 1);  // indexes 64-79 dropped
}

TEST(IndexMask, RoundTripsEveryWord) {
  const CpuSetTopology t = TopologyOf("groups=3 per_group=50 order=reversed");
  const std::uint64_t words[3] = {0x8000000000000001, 0x00F0F0F0F0F0F0F0, 0x3FFFFF};
  const auto ids = IndexMaskToCpuSetIds(t, words, 3);
  std::uint64_t back[3];
  TopologyIdsToIndexMask(t, ids.data(), static_cast<std::uint32_t>(ids.size()), back, 3);
  EXPECT_EQ(std::vector<std::uint64_t>(back, back + 3), std::vector<std::uint64_t>(words, words + 3));
}

// A buffer of records as the system returns them for one process, with sizes
// the test chooses.
class RecordWalk : public ::testing::Test {
 protected:
  // Appends `r` with its Size field set to `size`, taking up `footprint`
  // bytes of the buffer (the record's own bytes first, then zeros).
  void Add(CpuSetRecord r, std::uint32_t size, std::uint32_t footprint) {
    r.Size = size;
    const std::size_t at = bytes_.size();
    bytes_.resize(at + std::max<std::size_t>(footprint, sizeof r), 0);
    std::memcpy(bytes_.data() + at, &r, sizeof r);
    bytes_.resize(at + footprint);
  }
  void Add(CpuSetRecord r, std::uint32_t size = kCpuSetRecordBytes) { Add(r, size, size); }
  bool Conflict(const std::unordered_set<std::uint32_t>& ids, std::size_t length) const {
    return AnyAllocatedElsewhere(bytes_.data(), length, ids);
  }
  bool Conflict(const std::unordered_set<std::uint32_t>& ids) const { return Conflict(ids, bytes_.size()); }
  std::vector<unsigned char> bytes_;
};

TEST_F(RecordWalk, OnlyARequestedSetAllocatedToAnotherProcessConflicts) {
  Add(MakeCpuSet(0x100, 0, 0));
  Add(MakeCpuSet(0x101, 0, 1, kCpuSetAllocated));
  Add(MakeCpuSet(0x102, 0, 2, kCpuSetAllocated | kCpuSetAllocatedToTargetProcess));
  Add(MakeCpuSet(0x103, 0, 3, kCpuSetParked));
  EXPECT_TRUE(Conflict({0x100, 0x101}));
  EXPECT_FALSE(Conflict({0x100, 0x102, 0x103}));
  EXPECT_FALSE(Conflict({0x999}));
}

TEST_F(RecordWalk, AdvancesByEachRecordsOwnSize) {
  CpuSetRecord other = MakeCpuSet(0x101, 0, 0, kCpuSetAllocated);
  other.Type = 1;
  Add(other, 8);                                       // header only, skipped
  Add(MakeCpuSet(0x100, 0, 0), 48);                    // longer than today's record
  Add(MakeCpuSet(0x101, 0, 1, kCpuSetAllocated), 20);  // just through AllFlags
  EXPECT_TRUE(Conflict({0x101}));
}

TEST_F(RecordWalk, CopiesEachCpuSetRecordOnlyAsFarAsItsSize) {
  CpuSetRecord other = MakeCpuSet(0x1FF, 0, 0);
  other.Type = 1;
  CpuSetRecord tagged = MakeCpuSet(0x101, 1, 7, kCpuSetParked);
  tagged.AllocationTag = 0xABCD;
  Add(other, 8);                                       // not a CPU set: skipped
  Add(MakeCpuSet(0x100, 0, 3, kCpuSetAllocated), 48);  // longer than today's record
  Add(tagged, 20);                                     // its tag lies beyond its Size
  Add(MakeCpuSet(0x102, 0, 9));
  const std::vector<CpuSetRecord> records = CpuSetRecordsIn(bytes_.data(), bytes_.size());
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].Id, 0x100u);
  EXPECT_EQ(records[0].LogicalProcessorIndex, 3);
  EXPECT_EQ(records[0].AllFlags, kCpuSetAllocated);
  EXPECT_EQ(records[1].Id, 0x101u);
  EXPECT_EQ(records[1].Group, 1);
  EXPECT_EQ(records[1].AllFlags, kCpuSetParked);
  EXPECT_EQ(records[1].AllocationTag, 0u) << "bytes past a record's Size are the next record's";
  EXPECT_EQ(records[2].Id, 0x102u);
  EXPECT_TRUE(CpuSetRecordsIn(nullptr, 64).empty());
}

TEST_F(RecordWalk, ABadSizeEndsTheWalk) {
  // Both sets are allocated elsewhere: reading the first, or stepping over
  // it, would report a conflict.
  struct Case {
    const char* what;
    std::uint32_t firstSize;
  };
  for (const Case& c : {Case{"size 0", 0}, Case{"size below the header", 4}, Case{"type 0 without its flags", 19}}) {
    SCOPED_TRACE(c.what);
    bytes_.clear();
    Add(MakeCpuSet(0x100, 0, 0, kCpuSetAllocated), c.firstSize, kCpuSetRecordBytes);
    Add(MakeCpuSet(0x101, 0, 1, kCpuSetAllocated));
    EXPECT_FALSE(Conflict({0x100, 0x101}));
  }
}

TEST_F(RecordWalk, AWholeRecordWalkStopsWhenLessThanARecordRemains) {
  Add(MakeCpuSet(0x100, 0, 0), 20);  // short, with a whole record's room after it
  Add(MakeCpuSet(0x101, 0, 1));
  Add(MakeCpuSet(0x102, 0, 2), 20);  // short, in the last 20 bytes
  const auto ids = [&](std::size_t minimumLeft) {
    std::vector<std::uint32_t> out;
    for (const CpuSetRecord& r : CpuSetRecordsIn(bytes_.data(), bytes_.size(), minimumLeft)) out.push_back(r.Id);
    return out;
  };
  EXPECT_EQ(ids(kCpuSetRecordHeaderBytes), (std::vector<std::uint32_t>{0x100, 0x101, 0x102}));
  EXPECT_EQ(ids(kCpuSetRecordBytes), (std::vector<std::uint32_t>{0x100, 0x101}));
  EXPECT_EQ(ids(0), ids(kCpuSetRecordHeaderBytes)) << "never less than a header";
}

TEST_F(RecordWalk, ARecordRunningPastTheLengthIsNotRead) {
  Add(MakeCpuSet(0x100, 0, 0));
  Add(MakeCpuSet(0x101, 0, 1, kCpuSetAllocated));
  EXPECT_TRUE(Conflict({0x101}));
  EXPECT_FALSE(Conflict({0x101}, 63));  // the second record is one byte short
  EXPECT_FALSE(Conflict({0x101}, 40));
  EXPECT_FALSE(Conflict({0x100}, 0));
}

}  // namespace
}  // namespace cpuplace
