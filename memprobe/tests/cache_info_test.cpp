#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>

#include "fake_processor_information.h"
#include "topology/cache_info.h"
#include "topology/processor_info_win.h"

namespace memprobe {
namespace {

using testing::CraftedRecords;
using testing::FakeMachine;
using testing::FakeMachineScope;

struct Outcome {
  std::int32_t l1 = 7, l2 = 7, l3 = 7;  // 7: not written
  std::string errors;
};

// The query through the table in force.
Outcome Query() {
  Outcome o;
  std::ostringstream errors;
  GetProcessorCacheInfo(errors, &o.l1, &o.l2, &o.l3);
  o.errors = errors.str();
  return o;
}

TEST(GetProcessorCacheInfo, SumsTheCraftedMachinesCachesSilently) {
  const FakeMachineScope fake({CraftedRecords::Machine(1, 8, 2).bytes()});
  const Outcome o = Query();
  EXPECT_EQ(o.l1, 524288);
  EXPECT_EQ(o.l2, 8 * 524288);
  EXPECT_EQ(o.l3, 32 << 20);
  EXPECT_EQ(o.errors, "");
  EXPECT_EQ(testing::g_fakeMachine.askedRelationship, 0xFFFFu);
}

TEST(GetProcessorCacheInfo, EachFailureWritesItsLineAndLeavesZeros) {
  const std::vector<std::byte> records = CraftedRecords::Machine(1, 2, 1).bytes();
  FakeMachine sizeFails{records};
  sizeFails.sizeQueryError = ERROR_INVALID_PARAMETER;
  FakeMachine sizeSucceeds{records};
  sizeSucceeds.sizeQuerySucceeds = true;
  FakeMachine zeroLength{records};
  zeroLength.reportZeroLength = true;
  FakeMachine queryFails{records};
  queryFails.queryError = ERROR_INVALID_PARAMETER;
  FakeMachine noKernel32{records};
  noKernel32.noKernel32 = true;
  FakeMachine noFunction{records};
  noFunction.noFunction = true;

  struct Case {
    const char* name;
    FakeMachine machine;
    std::string line;
  };
  const Case cases[] = {
      {"module not loaded", noKernel32, "Failed to get kernel32 handle.\n"},
      {"function absent", noFunction, "GetLogicalProcessorInformationEx is not supported.\n"},
      {"size query fails", sizeFails, "Failed to query buffer size. Error 87\n"},
      {"size query reports a zero length", zeroLength, "Failed to query buffer size. Error 122\n"},
      {"second query fails", queryFails, "GetLogicalProcessorInformationEx failed. Error 87\n"},
  };
  for (const Case& c : cases) {
    const FakeMachineScope fake(c.machine);
    const Outcome o = Query();
    EXPECT_EQ(o.errors, c.line) << c.name;
    EXPECT_EQ(o.l1 + o.l2 + o.l3, 0) << c.name;
  }

  // A size query that succeeds is a failure too; its code is whatever was left.
  const FakeMachineScope fake(sizeSucceeds);
  SetLastError(5);
  const Outcome o = Query();
  EXPECT_EQ(o.errors, "Failed to query buffer size. Error 5\n");
  EXPECT_EQ(o.l1 + o.l2 + o.l3, 0);
}

TEST(QueryProcessorInformation, ASuccessClaimingMoreThanTheBufferIsCutToTheBuffer) {
  FakeMachine overclaims{CraftedRecords::Machine(1, 2, 1).bytes()};
  overclaims.claimedLength = static_cast<DWORD>(overclaims.records.size() + 4096);
  const std::size_t size = overclaims.records.size();
  testing::g_fakeMachine = overclaims;
  const ProcessorInformation info = QueryProcessorInformation(testing::FakeProcessorInformation, kRelationAll);
  ASSERT_EQ(info.result, QueryResult::kOk);
  EXPECT_EQ(info.length, size);
  EXPECT_EQ(WalkProcessorRecords(info.bytes.get(), info.length).size(), 2u * 4u + 1u);
}

TEST(GetProcessorCacheInfo, ANullTargetIsReportedAndTheOthersAreUntouched) {
  const FakeMachineScope fake({CraftedRecords::Machine(1, 2, 1).bytes()});
  for (int missing = 0; missing < 3; ++missing) {
    std::int32_t values[3] = {11, 22, 33};
    std::int32_t* targets[3] = {&values[0], &values[1], &values[2]};
    targets[missing] = nullptr;
    std::ostringstream errors;
    GetProcessorCacheInfo(errors, targets[0], targets[1], targets[2]);
    EXPECT_EQ(errors.str(), "Invalid output pointer(s).\n") << missing;
    EXPECT_EQ(values[0], 11);
    EXPECT_EQ(values[1], 22);
    EXPECT_EQ(values[2], 33);
  }
}

TEST(GetProcessorCacheInfo, OneTargetForL1AndL2GetsBoth) {
  const FakeMachineScope fake({CraftedRecords::Machine(1, 4, 1).bytes()});
  std::int32_t both = -1, l3 = -1;
  std::ostringstream errors;
  GetProcessorCacheInfo(errors, &both, &both, &l3);
  EXPECT_EQ(both, 4 * 65536 + 4 * 524288);
  EXPECT_EQ(l3, 32 << 20);
}

// The older, fixed-size processor-information call, read independently of the
// record walk under test.
struct IndependentTotals {
  std::int64_t l1 = 0, l2 = 0, l3 = 0;
  bool ok = false;
};

IndependentTotals TotalsFromFixedSizeRecords() {
  IndependentTotals t;
  DWORD bytes = 0;
  GetLogicalProcessorInformation(nullptr, &bytes);
  std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> info(bytes / sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
  if (info.empty() || !GetLogicalProcessorInformation(info.data(), &bytes)) return t;
  for (std::size_t i = 0; i < bytes / sizeof info[0]; ++i) {
    if (info[i].Relationship != RelationCache) continue;
    const CACHE_DESCRIPTOR& c = info[i].Cache;
    if (c.Level == 1) t.l1 += c.Size;
    if (c.Level == 2) t.l2 += c.Size;
    if (c.Level == 3) t.l3 += c.Size;
  }
  t.ok = true;
  return t;
}

TEST(GetProcessorCacheInfo, RealTotalsMatchTheFixedSizeRecords) {
  const Outcome o = Query();
  EXPECT_EQ(o.errors, "");
  const IndependentTotals t = TotalsFromFixedSizeRecords();
  ASSERT_TRUE(t.ok) << "GetLogicalProcessorInformation failed with " << GetLastError();
  EXPECT_GT(o.l1, 0);
  EXPECT_EQ(o.l1, t.l1);
  EXPECT_EQ(o.l2, t.l2);
  EXPECT_EQ(o.l3, t.l3);
}

}  // namespace
}  // namespace memprobe
