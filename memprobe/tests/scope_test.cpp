#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>

#include "threads/pinned_thread_scope.h"
#include "process_threads.h"

namespace memprobe {
namespace {

using testing::AllowedProcessor;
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
  // Only the low six bits select the processor, whichever ones the process
  // may use: 64 + p pins to p, 128 + q to q.
  const int p = AllowedProcessor(0), q = AllowedProcessor(1);
  bool pinned = false;
  EXPECT_EQ(AffinityInsideScope(64 + p, &pinned), DWORD_PTR{1} << p);
  EXPECT_TRUE(pinned);
  if (q < 0) GTEST_SKIP() << "the process may use one processor: no second index to wrap to";
  EXPECT_EQ(AffinityInsideScope(128 + q, &pinned), DWORD_PTR{1} << q);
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
        PinnedThreadScope scope(AllowedProcessor(0));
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
