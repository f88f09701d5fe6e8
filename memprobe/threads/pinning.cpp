#include "threads/pinning.h"

#include "timing/tsc.h"

namespace memprobe {

std::uint64_t PinCallingThread(const Platform& platform, std::uint8_t number) {
  const DWORD_PTR bit = DWORD_PTR{1} << (number & 63u);
  return platform.setThreadAffinityMask(GetCurrentThread(), bit);
}

std::uint64_t PinCallingThread(const Platform& platform, const ProcessorTarget& target) {
  const HANDLE self = GetCurrentThread();
  GROUP_AFFINITY own{};
  if (!platform.getThreadGroupAffinity(self, &own) || own.Group == target.group) {
    return PinCallingThread(platform, target.number);
  }
  GROUP_AFFINITY moved{};
  moved.Mask = KAFFINITY{1} << (target.number & 63u);
  moved.Group = target.group;
  platform.setThreadGroupAffinity(self, &moved, nullptr);
  return 0;
}

void PinWorkerThread(const Platform& platform, const ProcessorTarget& target) {
  const HANDLE self = GetCurrentThread();
  PROCESSOR_NUMBER ideal{target.group, target.number, 0};
  platform.setThreadIdealProcessorEx(self, &ideal, nullptr);
  PinCallingThread(platform, target);
  platform.setThreadPriority(self, kThreadPriorityTimeCritical);
}

}  // namespace memprobe
