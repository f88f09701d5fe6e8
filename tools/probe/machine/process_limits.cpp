#include "process_limits.h"

#include <windows.h>

#include <limits>

namespace probe {

ProcessLimits ReadProcessLimits() {
  ProcessLimits limits;
  const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  limits.logicalProcessors = n > 0 ? static_cast<int>(n) : 1;
  limits.groups = GetActiveProcessorGroupCount();
  DWORD_PTR process = 0, system = 0;
  limits.affinityMask = GetProcessAffinityMask(GetCurrentProcess(), &process, &system) ? process : 0;
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  limits.physicalMemoryMiB =
      GlobalMemoryStatusEx(&status) ? status.ullTotalPhys >> 20 : std::numeric_limits<std::uint32_t>::max();
  return limits;
}

int DefaultProcessor(const ProcessLimits& limits) {
  const std::uint64_t process = limits.affinityMask;
  return process == 0 ? 0 : 63 - __builtin_clzll(process);
}

int OtherProcessors(const ProcessLimits& limits) {
  const int count = __builtin_popcountll(limits.affinityMask);
  return count > 1 ? count - 1 : 0;
}

}  // namespace probe
