// The worker-thread owner with real threads, and the pinning routine's
// group-aware path on a table that reports a second processor group.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <vector>

#include "process_threads.h"
#include "threads/pinning.h"
#include "threads/worker_threads.h"

namespace memprobe {
namespace {

class Workers : public testing::NoThreadLeft {};

TEST_F(Workers, SixtyFourStartRunAndJoin) {
  std::atomic<bool> go{false};
  std::atomic<int> ran{0};
  WorkerThreads threads(
      SystemPlatform(), [&go] { go = true; }, 64);
  for (int k = 0; k < 64; ++k) {
    ASSERT_TRUE(threads.Start([&] {
      while (!go) YieldProcessor();
      ++ran;
    }));
  }
  EXPECT_EQ(threads.started(), 64u);
  EXPECT_EQ(testing::ProcessThreadCount(), threadsBefore_ + 64);
  threads.Release();
  EXPECT_TRUE(threads.JoinAll());
  EXPECT_EQ(ran, 64);
}

// The 40th start fails: the 39 running workers are released and joined by
// the owner, and the failure keeps the system's error code.
std::atomic<int> g_starts{0};
HANDLE WINAPI FortiethFails(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE routine,
                            LPVOID argument, DWORD flags, LPDWORD id) {
  if (++g_starts == 40) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return CreateThread(security, stack, routine, argument, flags, id);
}

TEST_F(Workers, AFailedStartLeavesTheStartedOnesToBeReleasedAndJoined) {
  Platform platform = SystemPlatform();
  platform.createThread = &FortiethFails;
  g_starts = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> finished{0};
  {
    WorkerThreads threads(platform, [&stop] { stop = true; });
    int k = 0;
    for (; k < 64; ++k) {
      if (!threads.Start([&] {
            while (!stop) YieldProcessor();
            ++finished;
          })) {
        break;
      }
    }
    EXPECT_EQ(k, 39);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(threads.started(), 39u);
  }
  EXPECT_EQ(finished, 39) << "every started worker was released and joined when the owner ended";
}

// A table on which the calling thread lives in group 0 of two groups and
// every placement call is recorded instead of made.
struct PlacementCalls {
  int affinityMaskCalls = 0;
  DWORD_PTR lastMask = 0;
  GROUP_AFFINITY lastGroupAffinity{};
  int groupAffinityCalls = 0;
};
PlacementCalls g_calls;

Platform TwoGroupPlatform() {
  Platform p = SystemPlatform();
  p.getThreadGroupAffinity = [](HANDLE, PGROUP_AFFINITY affinity) -> BOOL {
    *affinity = GROUP_AFFINITY{0xFF, 0, {0, 0, 0}};
    return TRUE;
  };
  p.setThreadAffinityMask = [](HANDLE, DWORD_PTR mask) -> DWORD_PTR {
    ++g_calls.affinityMaskCalls;
    g_calls.lastMask = mask;
    return 0xFF;
  };
  p.setThreadGroupAffinity = [](HANDLE, const GROUP_AFFINITY* affinity, PGROUP_AFFINITY) -> BOOL {
    ++g_calls.groupAffinityCalls;
    g_calls.lastGroupAffinity = *affinity;
    return TRUE;
  };
  return p;
}

TEST(PinCallingThread, AProcessorOfAnotherGroupIsReachedWithTheGroupAwareCall) {
  const Platform platform = TwoGroupPlatform();
  struct Case {
    ProcessorTarget target;
    int maskCalls, groupCalls;
    std::uint64_t previous, mask;
  };
  for (const Case c :
       {Case{{0, 5}, 1, 0, 0xFF, 1u << 5}, Case{{1, 5}, 0, 1, 0, 1u << 5}, Case{{1, 69}, 0, 1, 0, 1u << 5}}) {
    g_calls = {};
    EXPECT_EQ(PinCallingThread(platform, c.target), c.previous);
    EXPECT_EQ(g_calls.affinityMaskCalls, c.maskCalls);
    EXPECT_EQ(g_calls.groupAffinityCalls, c.groupCalls);
    if (c.maskCalls == 1) {
      EXPECT_EQ(g_calls.lastMask, c.mask);
    }
    if (c.groupCalls == 1) {
      EXPECT_EQ(g_calls.lastGroupAffinity.Mask, c.mask);
      EXPECT_EQ(g_calls.lastGroupAffinity.Group, c.target.group);
    }
  }
}

}  // namespace
}  // namespace memprobe
