#include "placement/affinity.h"

#include <windows.h>

#include "frame/entry_points.h"
#include "frame/status.h"
#include "scoped_handle.h"

namespace cpuplace {

using win::ScopedHandle;

std::uint32_t SetProcessAffinityMaskByMask(std::uint32_t processId, std::uint64_t mask) {
  ScopedHandle process(OpenProcess(kProcessAffinitySetRights, FALSE, processId));
  if (!process) return GetLastError();
  DWORD_PTR processMask = 0, systemMask = 0;
  if (!::GetProcessAffinityMask(process.get(), &processMask, &systemMask)) return GetLastError();
  DWORD_PTR effective = static_cast<DWORD_PTR>(mask) & systemMask;
  if (effective == 0) effective = systemMask;
  if (!SetProcessAffinityMask(process.get(), effective)) return GetLastError();
  return kOk;
}

std::uint32_t SetThreadAffinityMaskByMask(std::uint32_t threadId, std::uint64_t mask, std::uint64_t* previousMask) {
  ScopedHandle thread(OpenThread(kThreadAffinitySetRights, FALSE, threadId));
  if (!thread) return GetLastError();
  const DWORD_PTR previous = SetThreadAffinityMask(thread.get(), static_cast<DWORD_PTR>(mask));
  if (previous == 0) return GetLastError();
  if (previousMask != nullptr) *previousMask = previous;
  return kOk;
}

std::uint32_t GetProcessAffinityMask(std::uint32_t processId, std::uint64_t* processMask, std::uint64_t* systemMask) {
  if (processMask == nullptr || systemMask == nullptr) return kInvalidParameter;
  *processMask = 0;
  *systemMask = 0;
  ScopedHandle process(OpenProcess(kProcessAffinityQueryRights, FALSE, processId));
  if (!process) return GetLastError();
  DWORD_PTR processBits = 0, systemBits = 0;
  if (!::GetProcessAffinityMask(process.get(), &processBits, &systemBits)) return GetLastError();
  *processMask = processBits;
  *systemMask = systemBits;
  return kOk;
}

std::uint32_t SetThreadIdealProcessorByMask(std::uint32_t threadId, std::uint64_t mask) {
  const auto setIdeal = entryPoints.setThreadIdealProcessorEx;
  if (setIdeal == nullptr) return kCallNotImplemented;
  if (mask == 0) return kInvalidParameter;
  const auto number = static_cast<BYTE>(__builtin_ctzll(mask));
  ScopedHandle thread(OpenThread(kThreadIdealSetRights, FALSE, threadId));
  if (!thread) return GetLastError();
  PROCESSOR_NUMBER ideal{0, number, 0};
  if (!setIdeal(thread.get(), &ideal, nullptr)) return GetLastError();
  return kOk;
}

}  // namespace cpuplace
