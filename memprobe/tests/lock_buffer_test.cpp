// LockBuffer's calls, read from a table that records them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "memory/lock_buffer.h"

namespace memprobe {
namespace {

struct LockScript {
  int lockFailures;  // how many VirtualLock calls fail before one succeeds
  bool getFails;
  bool setFails;
  std::string calls;
};
LockScript* g_lock = nullptr;

constexpr SIZE_T kMin = 200 * 4096, kMax = 1380 * 4096;

Platform RecordingPlatform() {
  Platform p = SystemPlatform();
  p.virtualLock = [](LPVOID, SIZE_T length) -> BOOL {
    g_lock->calls += "lock " + std::to_string(length) + "; ";
    return g_lock->lockFailures-- > 0 ? FALSE : TRUE;
  };
  p.getProcessWorkingSetSize = [](HANDLE process, PSIZE_T minimum, PSIZE_T maximum) -> BOOL {
    EXPECT_EQ(process, GetCurrentProcess());
    g_lock->calls += "get; ";
    *minimum = kMin;
    *maximum = kMax;
    return !g_lock->getFails;
  };
  p.setProcessWorkingSetSize = [](HANDLE process, SIZE_T minimum, SIZE_T maximum) -> BOOL {
    EXPECT_EQ(process, GetCurrentProcess());
    g_lock->calls += "set +" + std::to_string(minimum - kMin) + " +" + std::to_string(maximum - kMax) + "; ";
    return !g_lock->setFails;
  };
  return p;
}

TEST(LockBuffer, GrowsBothLimitsByTheLengthPlusOneMiBBeforeTheSecondLock) {
  alignas(64) static unsigned char buffer[4096];
  struct Case {
    const char* name;
    std::size_t bytes, element;
    int lockFailures;
    bool getFails, setFails;
    const char* calls;
  };
  const Case cases[] = {
      {"empty span", 0, 4, 0, false, false, ""},
      {"shorter than one element", 3, 4, 0, false, false, ""},
      {"first lock succeeds", 4096, 64, 0, false, false, "lock 4096; "},
      {"rounded down to whole elements", 1030, 4, 0, false, false, "lock 1028; "},
      {"first lock fails", 4096, 64, 1, false, false, "lock 4096; get; set +1052672 +1052672; lock 4096; "},
      {"second lock's result is ignored", 4096, 64, 2, false, false,
       "lock 4096; get; set +1052672 +1052672; lock 4096; "},
      {"limits cannot be read", 4096, 64, 1, true, false, "lock 4096; get; "},
      {"limits cannot be set", 4096, 64, 1, false, true, "lock 4096; get; set +1052672 +1052672; "},
  };
  const Platform platform = RecordingPlatform();
  for (const Case& c : cases) {
    LockScript script{c.lockFailures, c.getFails, c.setFails, {}};
    g_lock = &script;
    LockBuffer(platform, buffer, buffer + c.bytes, c.element);
    EXPECT_EQ(script.calls, c.calls) << c.name;
  }
  g_lock = nullptr;
}

}  // namespace
}  // namespace memprobe
