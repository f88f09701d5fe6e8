#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "crafted_records.h"
#include "topology/processor_records.h"

namespace memprobe {
namespace {

using testing::CraftedRecords;
using testing::kData;
using testing::kInstruction;
using testing::kUnified;

struct Totals {
  std::int32_t l1, l2, l3;
};

Totals TotalsOf(const CraftedRecords& machine) {
  Totals t{0, 0, 0};
  AddCacheTotals(machine.Walk(), &t.l1, &t.l2, &t.l3);
  return t;
}

TEST(CacheTotals, SumEveryCacheOfALevel) {
  struct Case {
    std::string name;
    CraftedRecords machine;
    Totals expected;
  };
  const Case cases[] = {
      {"eight cores, one L3", CraftedRecords::Machine(1, 8, 1), {524288, 8 * 524288, 33554432}},
      {"two groups, SMT", CraftedRecords::Machine(2, 4, 2), {524288, 8 * 524288, 2 * 33554432}},
      {"no level 3", CraftedRecords().Cache(1, kData, 49152).Cache(2, kUnified, 1 << 20), {49152, 1 << 20, 0}},
      {"level 4 and other records ignored",
       CraftedRecords().Other(3, 48).Cache(4, kUnified, 1 << 26).Cache(1, kInstruction, 65536).Other(1, 80),
       {65536, 0, 0}},
      {"a zero-size record ends the walk",
       CraftedRecords().Cache(1, kData, 100).Damaged(0, 56).Cache(1, kData, 1000),
       {100, 0, 0}},
      {"a record shorter than its header ends the walk",
       CraftedRecords().Cache(2, kUnified, 100).Damaged(4, 56).Cache(2, kUnified, 1000),
       {0, 100, 0}},
      {"a record running past the length is not read",
       CraftedRecords().Cache(3, kUnified, 100).Cache(3, kUnified, 1000).Damaged(400, 56),
       {0, 0, 1100}},
      {"a trailing half header is not read", CraftedRecords().Cache(1, kData, 7).Damaged(56, 5), {7, 0, 0}},
      {"totals saturate instead of overflowing",
       CraftedRecords().Cache(3, kUnified, 0x80000000u).Cache(3, kUnified, 0x80000000u).Cache(1, kData, INT32_MAX),
       {INT32_MAX, 0, INT32_MAX}},
  };
  for (const Case& c : cases) {
    const Totals t = TotalsOf(c.machine);
    EXPECT_EQ(t.l1, c.expected.l1) << c.name;
    EXPECT_EQ(t.l2, c.expected.l2) << c.name;
    EXPECT_EQ(t.l3, c.expected.l3) << c.name;
  }
}

TEST(CacheTotals, OneTargetForTwoLevelsGetsBothInRecordOrder) {
  std::int32_t shared = 5, l3 = 0;
  AddCacheTotals(CraftedRecords().Cache(2, kUnified, 1000).Cache(1, kData, 20).Cache(3, kUnified, 300).Walk(), &shared,
                 &shared, &l3);
  EXPECT_EQ(shared, 1025);
  EXPECT_EQ(l3, 300);
}

TEST(WalkProcessorRecords, NullOrTooShortBuffersGiveNoRecords) {
  EXPECT_TRUE(WalkProcessorRecords(nullptr, 100).empty());
  const CraftedRecords one = CraftedRecords().Cache(1, kData, 1);
  EXPECT_TRUE(WalkProcessorRecords(one.bytes().data(), 7).empty());
  EXPECT_TRUE(WalkProcessorRecords(one.bytes().data(), one.bytes().size() - 1).empty());
  EXPECT_EQ(WalkProcessorRecords(one.bytes().data(), one.bytes().size()).size(), 1u);
}

TEST(CacheRecordsOf, ReadsEveryField) {
  const auto caches = CacheRecordsOf(CraftedRecords().Core({{1, 0}}).Cache(2, kUnified, 524288, {0x30, 1}, 128).Walk());
  ASSERT_EQ(caches.size(), 1u);
  EXPECT_EQ(caches[0].level, 2);
  EXPECT_EQ(caches[0].type, kUnified);
  EXPECT_EQ(caches[0].sizeBytes, 524288u);
  EXPECT_EQ(caches[0].lineSize, 128);
  ASSERT_EQ(caches[0].sharedBy.size(), 1u);
  EXPECT_EQ(caches[0].sharedBy[0].mask, 0x30u);
  EXPECT_EQ(caches[0].sharedBy[0].group, 1);
}

std::string Describe(const std::vector<CoreProcessor>& cores) {
  std::string out;
  for (const CoreProcessor& c : cores) {
    EXPECT_EQ(c.number, c.index);
    EXPECT_EQ(c.reserved, 0);
    out += std::to_string(c.group) + ":" + std::to_string(c.index) + " ";
  }
  return out;
}

TEST(CoreProcessorsOf, FirstThreadOfEveryCoreInRecordOrder) {
  struct Case {
    std::string name;
    CraftedRecords machine;
    std::string expected;  // group:index of each core
  };
  const Case cases[] = {
      {"SMT siblings give their first thread", CraftedRecords::Machine(1, 3, 2), "0:0 0:2 0:4 "},
      {"two groups", CraftedRecords::Machine(2, 2, 1), "0:0 0:1 1:0 1:1 "},
      {"an empty mask adds nothing", CraftedRecords().Core({{0, 0}}).Core({{0x8000000000000000u, 0}}), "0:63 "},
      {"one record over two groups", CraftedRecords().Core({{0x6, 0}, {0x10, 1}}), "0:1 1:4 "},
      {"the order of the records is kept", CraftedRecords().Core({{0x4, 0}}).Core({{0x1, 0}}), "0:2 0:0 "},
      {"caches and other records are skipped", CraftedRecords().Other(3, 48).Cache(1, kData, 1).Core({{2, 0}}), "0:1 "},
  };
  for (const Case& c : cases) EXPECT_EQ(Describe(CoreProcessorsOf(c.machine.Walk())), c.expected) << c.name;
}

TEST(CoreProcessorsOf, ReadsOnlyTheMasksInsideTheRecord) {
  // The record claims three masks but holds one: the other two are not read.
  CraftedRecords machine = CraftedRecords().Core({{0x8, 0}});
  std::vector<std::byte> bytes = machine.bytes();
  const std::uint16_t three = 3;
  std::memcpy(bytes.data() + kCoreGroupCountOffset, &three, sizeof three);
  bytes.resize(bytes.size() + 64, std::byte{0xFF});  // trailing bytes beyond the record
  const auto cores = CoreProcessorsOf(WalkProcessorRecords(bytes.data(), bytes.size()));
  EXPECT_EQ(Describe(cores), "0:3 ");
}

}  // namespace
}  // namespace memprobe
