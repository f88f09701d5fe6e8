// The usage sampler on scripted snapshots: CPU times in 100-ns units chosen
// so that every percentage is exact in binary (a total of 1024 per interval),
// and real processes where the access check matters.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "child_process.h"
#include "fake_platform.h"
#include "fake_snapshot_platform.h"
#include "frame/string_pool.h"
#include "inventory/usage_snapshot.h"
#include "scoped_handle.h"

namespace cpuplace {
namespace {

using testing::ChildProcess;
using testing::EntryPointsScope;
using testing::FakeProcess;
using testing::FakeSnapshotPlatform;

struct FreeResult {
  void operator()(UsageExAllResult* r) const { cpuplace::FreeUsageExAll(r); }
};
using Usage = std::unique_ptr<UsageExAllResult, FreeResult>;

constexpr std::uint32_t kGame = 0x7FFF0010, kIdler = 0x7FFF0020, kHost = 0x7FFF0030, kService = 0x7FFF0040,
                        kNamedIdle = 0x7FFF0050, kBareHost = 0x7FFF0060, kShort = 0x7FFF0070;

// The error an open of a process that does not exist leaves.
DWORD MissingProcessError() {
  const win::ScopedHandle p(OpenProcess(kUsageAccessRights, FALSE, kGame));
  return p ? 0 : GetLastError();
}

std::vector<FakeProcess> Machine() {
  return {{0, u"", 0, 0, 0, {}},
          {4, u"System", 0, 0, 0, {}},
          {kGame, u"game.exe", 1, 0, 0, {}},
          {kIdler, u"Idler.exe", 1, 0, 0, {}},      // begins with "Idle": listed
          {kHost, u"svchost.exe", 1, 0, 0, {}},     // a service host in a user session
          {kService, u"service.exe", 0, 0, 0, {}},  // session 0
          {kNamedIdle, u"Idle", 1, 0, 0, {}},       // the exact name
          {kBareHost, u"svchost", 2, 0, 0, {}},     // 7 characters
          {kShort, u"svchos", 1, 0, 0, {}}};        // too short to hold the word
}

// One interval of 1024: idle 512, game 256, Idler 128, the rest 32 each
// (svchost.exe, service.exe, Idle, svchost) and svchos 0.
void RunInterval(FakeSnapshotPlatform& fake) {
  const std::map<std::uint32_t, std::int64_t> used = {{0, 512},       {kGame, 256},     {kIdler, 128},  {kHost, 32},
                                                      {kService, 32}, {kNamedIdle, 32}, {kBareHost, 32}};
  for (auto& [pid, time] : used) fake.process(pid).kernelTime += time;
}

std::map<std::uint32_t, std::wstring> Known(const UsageExAllResult& r) {
  std::map<std::uint32_t, std::wstring> known;
  for (std::uint32_t j = 0; j < r.KnownProcessCount; ++j) known[r.KnownProcessIds[j]] = r.KnownProcessNames[j];
  return known;
}

TEST(Usage, IntervalSinceInitExactPercentagesAndExclusions) {
  EntryPointsScope restore;
  FakeSnapshotPlatform fake(Machine());
  for (auto& p : fake.processes()) p.userTime = 5000;  // whole times before Init do not count
  UsageSamplerState state;
  ASSERT_EQ(InitUsageSampler(state, 0.0), 0u);
  RunInterval(fake);
  Usage r(GetUsageExAll(state));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->TotalCpuUsagePercent, 50.0);  // (1024 - 512) / 1024
  ASSERT_EQ(r->ProcessCount, 3u);
  EXPECT_EQ(r->ProcessIds[0], kGame);
  EXPECT_EQ(r->UsagePercents[0], 25.0);
  EXPECT_EQ(r->ProcessIds[1], kIdler);
  EXPECT_EQ(r->UsagePercents[1], 12.5);
  EXPECT_EQ(r->ProcessIds[2], kShort);
  EXPECT_EQ(r->UsagePercents[2], 0.0);
  EXPECT_EQ(r->AccessErrors[0], MissingProcessError());
  const std::map<std::uint32_t, std::wstring> known = {
      {4, L"System"},          {kGame, L"game.exe"},       {kIdler, L"Idler.exe"},
      {kHost, L"svchost.exe"}, {kService, L"service.exe"}, {kNamedIdle, L"Idle"},
      {kBareHost, L"svchost"}, {kShort, L"svchos"}};
  EXPECT_EQ(Known(*r), known);  // everything but the idle process
}

TEST(Usage, ThresholdKeepsAProcessAtExactlyTheValue) {
  struct Case {
    double threshold;
    std::uint32_t listed;
  };
  for (const Case& c : {Case{12.5, 2}, Case{12.500001, 1}, Case{25.0, 1}, Case{25.1, 0}}) {
    SCOPED_TRACE(c.threshold);
    EntryPointsScope restore;
    FakeSnapshotPlatform fake(Machine());
    UsageSamplerState state;
    ASSERT_EQ(InitUsageSampler(state, c.threshold), 0u);
    RunInterval(fake);
    Usage r(GetUsageExAll(state));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ProcessCount, c.listed);
  }
}

TEST(Usage, NoTimeRecordedGivesZeroesAndStillListsAtThresholdZero) {
  EntryPointsScope restore;
  FakeSnapshotPlatform fake(Machine());
  UsageSamplerState state;
  ASSERT_EQ(InitUsageSampler(state, 0.0), 0u);
  Usage r(GetUsageExAll(state));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->TotalCpuUsagePercent, 0.0);
  EXPECT_EQ(r->ProcessCount, 3u);
  for (std::uint32_t k = 0; k < r->ProcessCount; ++k) EXPECT_EQ(r->UsagePercents[k], 0.0);
}

TEST(Usage, AnEndedProcessStaysKnownForOneSample) {
  EntryPointsScope restore;
  FakeSnapshotPlatform fake(Machine());
  UsageSamplerState state;
  ASSERT_EQ(InitUsageSampler(state, 0.0), 0u);
  std::erase_if(fake.processes(), [](const FakeProcess& p) { return p.processId == kGame; });
  Usage once(GetUsageExAll(state));
  ASSERT_NE(once, nullptr);
  for (std::uint32_t k = 0; k < once->ProcessCount; ++k) EXPECT_NE(once->ProcessIds[k], kGame);
  EXPECT_EQ(Known(*once).count(kGame), 1u);
  Usage twice(GetUsageExAll(state));
  EXPECT_EQ(Known(*twice).count(kGame), 0u);
}

TEST(Usage, ATimeThatWentDownLeavesTheProcessOutUntilItIsSeenAfresh) {
  EntryPointsScope restore;
  FakeSnapshotPlatform fake(Machine());
  fake.process(kGame).userTime = 900;
  UsageSamplerState state;
  ASSERT_EQ(InitUsageSampler(state, 0.0), 0u);
  fake.process(kGame).userTime = 100;  // a new process under a reused ID
  Usage down(GetUsageExAll(state));
  for (std::uint32_t k = 0; k < down->ProcessCount; ++k) EXPECT_NE(down->ProcessIds[k], kGame);
  Usage swept(GetUsageExAll(state));  // the old entry went; the process starts over
  Usage back(GetUsageExAll(state));
  ASSERT_GE(back->ProcessCount, 1u);
  bool listed = false;
  for (std::uint32_t k = 0; k < back->ProcessCount; ++k) listed |= back->ProcessIds[k] == kGame;
  EXPECT_TRUE(listed);
}

TEST(Usage, TheAccessCheckRunsOnceAndItsAnswerIsKept) {
  ChildProcess child;
  ASSERT_TRUE(child.started());
  EntryPointsScope restore;
  FakeSnapshotPlatform fake({{child.processId(), u"child.exe", 1, 10, 0, {}}, {kGame, u"game.exe", 1, 10, 0, {}}});
  UsageSamplerState state;
  ASSERT_EQ(InitUsageSampler(state, 0.0), 0u);
  Usage first(GetUsageExAll(state));
  ASSERT_EQ(first->ProcessCount, 2u);
  std::map<std::uint32_t, std::uint32_t> errors;
  for (std::uint32_t k = 0; k < 2; ++k) errors[first->ProcessIds[k]] = first->AccessErrors[k];
  EXPECT_EQ(errors[child.processId()], 0u);
  EXPECT_EQ(errors[kGame], MissingProcessError());
  child.Finish();  // it cannot be opened any more, but the answer stays
  Usage second(GetUsageExAll(state));
  for (std::uint32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(second->AccessErrors[k], errors[second->ProcessIds[k]]) << second->ProcessIds[k];
  }
}

TEST(Usage, FailuresLeaveTheStateAndGiveConvertedCodes) {
  EntryPointsScope restore;
  const auto convert = entryPoints.rtlNtStatusToDosError;
  ASSERT_NE(convert, nullptr);
  {
    entryPoints.ntQuerySystemInformation = nullptr;
    UsageSamplerState state;
    EXPECT_EQ(InitUsageSampler(state, 3.0), 127u);
    EXPECT_EQ(state.threshold, 3.0);
    EXPECT_EQ(GetUsageExAll(state), nullptr);
    EXPECT_EQ(GetLastError(), convert(127));
    entryPoints.rtlNtStatusToDosError = nullptr;
    EXPECT_EQ(GetUsageExAll(state), nullptr);
    EXPECT_EQ(GetLastError(), 30u);
    entryPoints.rtlNtStatusToDosError = convert;
  }
  FakeSnapshotPlatform fake(Machine());
  UsageSamplerState state;
  ASSERT_EQ(InitUsageSampler(state, 0.0), 0u);
  const auto entries = state.entries.size();
  fake.FailWith(static_cast<NtStatus>(0xC0000022));
  EXPECT_EQ(SampleProcessUsage(state), 0xC0000022u);
  EXPECT_EQ(GetUsageExAll(state), nullptr);
  EXPECT_EQ(GetLastError(), 5u);  // STATUS_ACCESS_DENIED converted
  EXPECT_EQ(state.entries.size(), entries);
  for (const auto& [pid, e] : state.entries) EXPECT_TRUE(e.seen) << pid;  // no sweep ran
  fake.FailWith(0);
  RunInterval(fake);
  Usage r(GetUsageExAll(state));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->UsagePercents[0], 25.0);  // the interval since the last good sample
}

TEST(Usage, NamesArePooledAndAnEmptyListFreesCleanly) {
  EntryPointsScope restore;
  FakeSnapshotPlatform fake({{0, u"", 0, 0, 0, {}}, {kService, u"service.exe", 0, 0, 0, {}}});
  UsageSamplerState state;
  Usage r(GetUsageExAll(state));  // without Init: whole times, threshold 0
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ProcessCount, 0u);
  ASSERT_EQ(r->KnownProcessCount, 1u);
  const wchar_t* name = r->KnownProcessNames[0];
  EXPECT_EQ(name, ProcessNamePool().Intern(L"service.exe", 11));
  r.reset();
  EXPECT_STREQ(name, L"service.exe");
  cpuplace::FreeUsageExAll(nullptr);
}

TEST(UsagePlatform, ThisProcessAppearsWithItsName) {
  UsageSamplerState state;
  ASSERT_EQ(InitUsageSampler(state, 0.0), 0u);
  // Spin until this thread has used CPU time the platform can see (it counts
  // in ticks), at most two seconds.
  auto userTime = [] {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    return (ULONGLONG{user.dwHighDateTime} << 32) | user.dwLowDateTime;
  };
  const ULONGLONG before = userTime(), start = GetTickCount64();
  while (userTime() - before < 200000 && GetTickCount64() - start < 2000) {
  }
  Usage r(GetUsageExAll(state));
  ASSERT_NE(r, nullptr);
  EXPECT_GE(r->TotalCpuUsagePercent, 0.0);
  EXPECT_LE(r->TotalCpuUsagePercent, 100.0);
  bool listed = false;
  for (std::uint32_t k = 0; k < r->ProcessCount; ++k) {
    if (r->ProcessIds[k] == GetCurrentProcessId()) {
      listed = true;
      EXPECT_GT(r->UsagePercents[k], 0.0);
      EXPECT_EQ(r->AccessErrors[k], 0u);
    }
    if (k > 0) {
      EXPECT_GE(r->UsagePercents[k - 1], r->UsagePercents[k]);
    }
  }
  EXPECT_TRUE(listed);
  EXPECT_EQ(Known(*r)[GetCurrentProcessId()], L"cpuplace_core_test.exe");
}

}  // namespace
}  // namespace cpuplace
