#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>

#include "threads/pinned_thread_scope.h"
#include "process_threads.h"

namespace memprobe {
namespace {

using testing::CurrentThreadAffinity;
using testing::ProcessMask;

// Pins the thread while the scope lives, by asking the system where it may run.
DWORD_PTR AffinityInsideScope(std::int32_t cpu, bool* pinned) {
  PinnedThreadScope scope(cpu);
  *pinned = scope.pinned();
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_TIME_CRITICAL);
  return CurrentThreadAffinity();
}

class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    before_ = CurrentThreadAffinity();
  }
  void TearDown() override {
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(CurrentThreadAffinity(), before_);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  }
  DWORD_PTR before_ = 0;
};

TEST_F(ScopeTest, NegativeCpuLeavesAffinityButRaisesPriority) {
  bool pinned = true;
  EXPECT_EQ(AffinityInsideScope(-1, &pinned), before_);
  EXPECT_FALSE(pinned);
}

TEST_F(ScopeTest, IndexIsTakenModulo64) {
  bool pinned = false;
  if ((ProcessMask() & 1u) == 0) GTEST_SKIP() << "processor 0 is outside this process's affinity mask";
  EXPECT_EQ(AffinityInsideScope(64, &pinned), DWORD_PTR{1});
  EXPECT_TRUE(pinned);
  if ((ProcessMask() & (DWORD_PTR{1} << 6)) == 0)
    GTEST_SKIP() << "the process may not run on processor 6 (fewer than 7 processors)";
  EXPECT_EQ(AffinityInsideScope(70, &pinned), DWORD_PTR{1} << 6);
  EXPECT_TRUE(pinned);
}

TEST_F(ScopeTest, ProcessorOutsideTheProcessMaskIsNotPinned) {
  const DWORD_PTR process = ProcessMask();
  int outside = -1;
  for (int i = 63; i >= 0; --i) {
    if ((process & (DWORD_PTR{1} << i)) == 0) {
      outside = i;
      break;
    }
  }
  if (outside < 0) GTEST_SKIP() << "the process may run on all 64 processors";
  bool pinned = true;
  EXPECT_EQ(AffinityInsideScope(outside, &pinned), before_);
  EXPECT_FALSE(pinned);
}

TEST_F(ScopeTest, ExceptionInsideTheScopeStillRestores) {
  EXPECT_THROW(
      {
        PinnedThreadScope scope(0);
        throw std::runtime_error("inside");
      },
      std::runtime_error);
}

TEST(WarmUp, LastsAtLeastFiftyMilliseconds) {
  LARGE_INTEGER f, t0, t1;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t0);
  WarmUpCore(SystemPlatform());
  QueryPerformanceCounter(&t1);
  EXPECT_GE(static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(f.QuadPart), 0.050);
}

}  // namespace
}  // namespace memprobe
