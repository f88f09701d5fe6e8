// The CPU-set logic on machines the platform here cannot be: fakes in the
// entry-point table, real process and thread handles of this test.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "cpuplace.h"
#include "fake_platform.h"
#include "frame/free_records.h"
#include "frame/status.h"
#include "placement/affinity.h"
#include "placement/cpu_sets.h"
#include "topology/system_cpu_sets.h"

namespace cpuplace {
namespace {

using testing::EntryPointsScope;
using testing::FakePlatform;
using Words = std::vector<std::uint64_t>;
using Ids = std::vector<std::uint32_t>;

const std::uint32_t kSelf = GetCurrentProcessId();
std::uint32_t Thread() { return GetCurrentThreadId(); }

Ids IdRange(std::uint32_t first, std::uint32_t count) {
  Ids ids;
  for (std::uint32_t i = 0; i < count; ++i) ids.push_back(first + i);
  return ids;
}

TEST(ReadCpuSets, SizingAndGrowth) {
  struct Case {
    const char* machine;
    bool ok;
    std::vector<ULONG> readLengths;
    std::size_t records;
  };
  for (const Case& c : {
           Case{"per_group=16", true, {512}, 16},
           Case{"per_group=16 probe_length=0", true, {2048}, 16},                 // 0 still reads 2048 bytes
           Case{"groups=2 per_group=40 probe_length=0", true, {2048, 2560}, 80},  // grows once
           Case{"per_group=16 probe_length=64", true, {64, 512}, 16},
           Case{"per_group=16 probe_length=64 grow=1", false, {64, 544}, 0},  // no third growth
           Case{"per_group=3 trailing=17", true, {113}, 3},
           Case{"per_group=4 other_records=2", true, {192}, 6},
       }) {
    SCOPED_TRACE(c.machine);
    FakePlatform fake(c.machine);
    CpuSetRecordList records;
    EXPECT_EQ(ReadSystemCpuSets(records), c.ok);
    EXPECT_EQ(fake.calls().systemReadLengths, c.readLengths);
    EXPECT_EQ(records.size(), c.records);
  }
}

TEST(ReadCpuSets, AnotherFailureEndsTheRead) {
  FakePlatform fake("per_group=16 fail_read=5");
  CpuSetRecordList records;
  EXPECT_FALSE(ReadSystemCpuSets(records));
  EXPECT_EQ(GetLastError(), 5u);
  EXPECT_EQ(fake.calls().systemReadLengths.size(), 1u);
}

TEST(QueryCpuSets, SystemOrderTypeZeroOnly) {
  FakePlatform fake("groups=2 per_group=40 order=reversed other_records=3 probe_length=0");
  CpuSetInfoArray* result = QuerySystemCpuSets();
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->Count, 80u);
  for (std::uint32_t k = 0; k < 80; ++k) {
    const CpuSetInfo& e = result->Items[k];
    const std::uint32_t index = 79 - k;  // reversed and not re-sorted
    EXPECT_EQ(e.Id, 0x100 + index);
    EXPECT_EQ(e.LogicalProcessorIndex, index % 40);
    EXPECT_EQ(e.NumaNodeIndex, index / 40);
    EXPECT_EQ(e.EfficiencyClass, index % 40 % 2);
    EXPECT_EQ(e.Reserved, 0);
  }
  FreeCountedArray(result);
}

TEST(QueryCpuSets, NoCpuSetsGivesAnEmptyRecord) {
  FakePlatform fake("per_group=0 other_records=2");
  CpuSetInfoArray* result = QuerySystemCpuSets();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->Count, 0u);
  EXPECT_EQ(result->Items, nullptr);
  std::free(result);
}

TEST(QueryCpuSets, FailuresLeaveTheReasonInLastError) {
  {
    FakePlatform fake("per_group=4 fail_read=1117");
    EXPECT_EQ(QuerySystemCpuSets(), nullptr);
    EXPECT_EQ(GetLastError(), 1117u);
  }
  EntryPointsScope restore;
  entryPoints.getSystemCpuSetInformation = nullptr;
  SetLastError(4242);
  EXPECT_EQ(QuerySystemCpuSets(), nullptr);
  EXPECT_EQ(GetLastError(), 4242u);  // unchanged when the function is missing
}

TEST(MissingEntryPoints, EveryExportReports120BeforeAnythingElse) {
  EntryPointsScope restore;
  entryPoints.setProcessDefaultCpuSets = nullptr;
  entryPoints.getProcessDefaultCpuSets = nullptr;
  entryPoints.setThreadSelectedCpuSets = nullptr;
  entryPoints.getThreadSelectedCpuSets = nullptr;
  entryPoints.setThreadIdealProcessorEx = nullptr;
  const std::uint32_t missing = 0xFFFFFFF0;  // no such process or thread
  std::uint64_t word = 0;
  EXPECT_EQ(SetProcessDefaultCpuSetsByMask(missing, nullptr, 0), kCallNotImplemented);
  EXPECT_EQ(GetProcessDefaultCpuSetsMask(missing, nullptr, 0), kCallNotImplemented);
  EXPECT_EQ(SetThreadSelectedCpuSetsByMask(missing, &word, 1), kCallNotImplemented);
  EXPECT_EQ(GetThreadSelectedCpuSetsMask(missing, nullptr, 0), kCallNotImplemented);
  EXPECT_EQ(SetThreadIdealProcessorByMask(missing, 0), kCallNotImplemented);
}

// The getters zero the caller's words only once the entry point and the
// arguments have passed: a missing function leaves them as they were, a
// failure after that (here the open) leaves them zero.
TEST(MissingEntryPoints, GettersLeaveTheWordsAsTheyWereOn120AndZeroAfterLaterFailures) {
  constexpr std::uint64_t kJunk[2] = {0xA5A5A5A5A5A5A5A5, 0x5A5A5A5A5A5A5A5A};
  const std::uint32_t missing = 0xFFFFFFF0;  // no such process or thread
  {
    EntryPointsScope restore;
    entryPoints.getProcessDefaultCpuSets = nullptr;
    entryPoints.getThreadSelectedCpuSets = nullptr;
    std::uint64_t process[2] = {kJunk[0], kJunk[1]}, thread[2] = {kJunk[0], kJunk[1]};
    EXPECT_EQ(GetProcessDefaultCpuSetsMask(GetCurrentProcessId(), process, 2), kCallNotImplemented);
    EXPECT_EQ(GetThreadSelectedCpuSetsMask(GetCurrentThreadId(), thread, 2), kCallNotImplemented);
    EXPECT_EQ(process[0], kJunk[0]);
    EXPECT_EQ(process[1], kJunk[1]);
    EXPECT_EQ(thread[0], kJunk[0]);
    EXPECT_EQ(thread[1], kJunk[1]);
  }
  FakePlatform fake("per_group=16 defaults=0x100 selected=0x101");
  std::uint64_t process[2] = {kJunk[0], kJunk[1]}, thread[2] = {kJunk[0], kJunk[1]};
  EXPECT_NE(GetProcessDefaultCpuSetsMask(missing, process, 2), kOk);
  EXPECT_NE(GetThreadSelectedCpuSetsMask(missing, thread, 2), kOk);
  EXPECT_EQ(process[0] | process[1] | thread[0] | thread[1], 0u);
}

TEST(MissingEntryPoints, NoCpuSetListMeansEmptyMasksOr31) {
  FakePlatform fake("per_group=16 defaults=0x100 selected=0x101");
  entryPoints.getSystemCpuSetInformation = nullptr;
  std::uint64_t word = 1;
  SetLastError(1234);  // an older code must not pass for the read's failure
  EXPECT_EQ(SetProcessDefaultCpuSetsByMask(kSelf, &word, 1), kGenFailure);
  EXPECT_EQ(fake.calls().setDefaults, 0);
  EXPECT_EQ(GetProcessDefaultCpuSetsMask(kSelf, &word, 1), kOk);
  EXPECT_EQ(word, 0u);  // the IDs cannot be placed
  word = 1;
  EXPECT_EQ(SetThreadSelectedCpuSetsByMask(Thread(), &word, 1), kOk);
  EXPECT_TRUE(fake.calls().setWithNull);  // selection cleared
}

TEST(ProcessDefaults, ReadFailureCodeComesThrough) {
  FakePlatform fake("per_group=16 fail_read=1117");
  const std::uint64_t word = 1;
  EXPECT_EQ(SetProcessDefaultCpuSetsByMask(kSelf, &word, 1), 1117u);
  EXPECT_EQ(fake.calls().setDefaults, 0);
}

TEST(ProcessDefaults, MaskToIdList) {
  struct Case {
    const char* what;
    const char* machine;
    std::vector<std::uint64_t> words;  // empty: null pointer
    std::uint32_t count;
    std::uint32_t code;
    bool setCalled;
    Ids ids;
  };
  const std::vector<Case> cases = {
      {"null clears", "per_group=16", {}, 0, kOk, true, {}},
      {"count 0 clears", "per_group=16", {1}, 0, kOk, true, {}},
      {"zero words clear", "per_group=16", {0, 0, 0}, 3, kOk, true, {}},
      {"bit 70 on 16 sets", "per_group=16", {0, 1u << 6}, 2, kInvalidParameter, false, {}},
      {"bits above n dropped", "per_group=16", {0xF0001, 1}, 2, kOk, true, {0x100}},
      {"bits 64-79 of 80", "groups=2 per_group=40 order=reversed", {0, 0xFFFF}, 2, kOk, true, IdRange(0x140, 16)},
      {"extra words ignored", "groups=2 per_group=40", {3, 1, ~std::uint64_t{0}}, 3, kOk, true, {0x100, 0x101, 0x140}},
      {"one word of 80", "groups=2 per_group=40 order=shuffled", {1u << 5}, 1, kOk, true, {0x105}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakePlatform fake(c.machine);
    const std::uint64_t* masks = c.words.empty() ? nullptr : c.words.data();
    EXPECT_EQ(SetProcessDefaultCpuSetsByMask(kSelf, masks, c.count), c.code);
    EXPECT_EQ(fake.calls().setDefaults, c.setCalled ? 1 : 0);
    if (!c.setCalled) continue;
    EXPECT_EQ(fake.calls().lastSetIds, c.ids);
    EXPECT_EQ(fake.calls().setWithNull, c.ids.empty());
    EXPECT_EQ(fake.calls().importedReads, c.ids.empty() ? 0 : 2);  // no check for an empty list
  }
}

TEST(ProcessDefaults, ConflictCheckUsesTheTargetsView) {
  {
    FakePlatform fake("per_group=16 elsewhere=3 defaults=0x100");
    const std::uint64_t word = 0b1010;
    EXPECT_EQ(SetProcessDefaultCpuSetsByMask(kSelf, &word, 1), CPUPLACE_ERROR_CPU_SET_CONFLICT);
    EXPECT_EQ(fake.calls().setDefaults, 0);
    EXPECT_EQ(fake.machine().defaults, Ids{0x100});  // unchanged
  }
  {
    FakePlatform fake("per_group=16 elsewhere=3 target=1");
    const std::uint64_t word = 0b0110;  // 1 is allocated to this process itself
    EXPECT_EQ(SetProcessDefaultCpuSetsByMask(kSelf, &word, 1), kOk);
    EXPECT_EQ(fake.calls().lastSetIds, (Ids{0x101, 0x102}));
  }
}

TEST(ProcessDefaults, CheckSkipsEmptyRequestsAndReportsReadErrors) {
  FakePlatform fake("per_group=4 elsewhere=0 fail_read=5");
  const std::uint32_t id = 0x100;
  EXPECT_EQ(CheckCpuSetsAllocatedElsewhere(GetCurrentProcess(), nullptr, 1), kOk);
  EXPECT_EQ(CheckCpuSetsAllocatedElsewhere(GetCurrentProcess(), &id, 0), kOk);
  EXPECT_EQ(fake.calls().importedReads, 0);
  EXPECT_EQ(CheckCpuSetsAllocatedElsewhere(GetCurrentProcess(), &id, 1), 5u);  // the sizing call's code
  EXPECT_EQ(CheckCpuSetsAllocatedElsewhere(GetCurrentProcess(), &id, 1), CPUPLACE_ERROR_CPU_SET_CONFLICT);
}

TEST(ThreadSelection, BitsBeyondTheSetsClearTheSelection) {
  FakePlatform fake("per_group=16 selected=0x105");
  const std::uint64_t words[2] = {0, 1u << 6};  // bit 70
  EXPECT_EQ(SetThreadSelectedCpuSetsByMask(Thread(), words, 2), kOk);
  EXPECT_TRUE(fake.calls().setWithNull);
  EXPECT_TRUE(fake.machine().selected.empty());
  const std::uint64_t some[2] = {0b11, 1};
  EXPECT_EQ(SetThreadSelectedCpuSetsByMask(Thread(), some, 2), kOk);
  EXPECT_EQ(fake.calls().lastSetIds, (Ids{0x100, 0x101}));
  EXPECT_EQ(SetThreadSelectedCpuSetsByMask(Thread(), nullptr, 2), kOk);
  EXPECT_TRUE(fake.calls().setWithNull);
  EXPECT_EQ(fake.calls().importedReads, 0);  // never a conflict check
}

TEST(Getters, IdsBecomeMasks) {
  struct Case {
    const char* machine;
    std::uint32_t words;
    Words expected;
    int calls;
  };
  for (const Case& c : {
           Case{"per_group=16", 2, {0, 0}, 1},  // none: no second call
           Case{"per_group=16 defaults=0x100,0x10F selected=0x100,0x10F", 1, {0x8001}, 2},
           Case{"groups=2 per_group=40 order=reversed defaults=0x101,0x14F selected=0x101,0x14F", 2, {2, 0x8000}, 2},
           Case{"groups=2 per_group=40 defaults=0x101,0x14F selected=0x101,0x14F", 1, {2}, 2},  // 64-79 dropped
           Case{"per_group=16 defaults=0x999,0x103 selected=0x999,0x103", 3, {8, 0, 0}, 2},     // unknown ID
       }) {
    SCOPED_TRACE(c.machine);
    FakePlatform fake(c.machine);
    Words process(c.words, ~std::uint64_t{0}), thread(c.words, ~std::uint64_t{0});
    EXPECT_EQ(GetProcessDefaultCpuSetsMask(kSelf, process.data(), c.words), kOk);
    EXPECT_EQ(GetThreadSelectedCpuSetsMask(Thread(), thread.data(), c.words), kOk);
    EXPECT_EQ(process, c.expected);
    EXPECT_EQ(thread, c.expected);
    EXPECT_EQ(fake.calls().getDefaults, c.calls);
    EXPECT_EQ(fake.calls().getSelected, c.calls);
  }
}

TEST(Getters, ProcessRetriesWhileTheListGrowsThreadDoesNot) {
  FakePlatform fake("per_group=16 defaults=0x101 defaults_grow=2 selected=0x101 selected_grow=1");
  Words words(1, ~std::uint64_t{0});
  EXPECT_EQ(GetProcessDefaultCpuSetsMask(kSelf, words.data(), 1), kOk);
  EXPECT_EQ(fake.calls().getDefaults, 4);  // sizing, two short reads, the read that fits
  EXPECT_EQ(words[0], 0b11u);
  words[0] = ~std::uint64_t{0};
  EXPECT_EQ(GetThreadSelectedCpuSetsMask(Thread(), words.data(), 1), kInsufficientBuffer);
  EXPECT_EQ(fake.calls().getSelected, 2);
  EXPECT_EQ(words[0], 0u);
}

TEST(Getters, NullOrEmptyOutputIs87) {
  FakePlatform fake("per_group=16 defaults=0x100");
  std::uint64_t word = 0;
  EXPECT_EQ(GetProcessDefaultCpuSetsMask(kSelf, nullptr, 1), kInvalidParameter);
  EXPECT_EQ(GetProcessDefaultCpuSetsMask(kSelf, &word, 0), kInvalidParameter);
  EXPECT_EQ(GetThreadSelectedCpuSetsMask(Thread(), nullptr, 1), kInvalidParameter);
  EXPECT_EQ(GetThreadSelectedCpuSetsMask(Thread(), &word, 0), kInvalidParameter);
  EXPECT_EQ(fake.calls().getDefaults + fake.calls().getSelected, 0);
}

TEST(IdealProcessor, LowestBitIsTheProcessor) {
  FakePlatform fake("per_group=16");
  EXPECT_EQ(SetThreadIdealProcessorByMask(Thread(), 0b1100), kOk);
  EXPECT_EQ(fake.calls().lastIdeal.Group, 0);
  EXPECT_EQ(fake.calls().lastIdeal.Number, 2);
  EXPECT_EQ(fake.calls().lastIdeal.Reserved, 0);
  EXPECT_FALSE(fake.calls().idealPreviousRequested);
  EXPECT_EQ(SetThreadIdealProcessorByMask(Thread(), std::uint64_t{1} << 63), kOk);
  EXPECT_EQ(fake.calls().lastIdeal.Number, 63);
}

// A working buffer that cannot be allocated: the fakes throw the exception a
// failed allocation throws, and the export barrier turns it into the codes.
TEST(WorkingMemory, AllocationFailureIs8OrNullWith14) {
  FakePlatform fake("per_group=16 defaults=0x100 selected=0x100");
  fake.ThrowOnEveryCall();
  Words words(2, ~std::uint64_t{0});
  const std::uint64_t one = 1;
  EXPECT_EQ(CallStatus([&] { return GetProcessDefaultCpuSetsMask(kSelf, words.data(), 2); }), 8u);
  EXPECT_EQ(words, (Words{0, 0}));
  words.assign(2, ~std::uint64_t{0});
  EXPECT_EQ(CallStatus([&] { return GetThreadSelectedCpuSetsMask(Thread(), words.data(), 2); }), 8u);
  EXPECT_EQ(words, (Words{0, 0}));
  EXPECT_EQ(CallStatus([&] { return SetProcessDefaultCpuSetsByMask(kSelf, &one, 1); }), 8u);
  EXPECT_EQ(CallStatus([&] { return SetThreadSelectedCpuSetsByMask(Thread(), &one, 1); }), 8u);
  EXPECT_EQ(fake.calls().setDefaults + fake.calls().setSelected, 0);  // nothing changed
  SetLastError(0);
  EXPECT_EQ(CallRecord([] { return QuerySystemCpuSets(); }), nullptr);
  EXPECT_EQ(GetLastError(), 14u);
}

}  // namespace
}  // namespace cpuplace
