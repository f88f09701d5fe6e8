#include "memory/lock_buffer.h"

#include <cstdint>

namespace memprobe {

void LockBuffer(const Platform& platform, const void* begin, const void* end, std::size_t elementSize) {
  const auto first = reinterpret_cast<std::uintptr_t>(begin);
  const auto last = reinterpret_cast<std::uintptr_t>(end);
  if (last <= first || elementSize == 0) return;
  const SIZE_T len = (last - first) / elementSize * elementSize;
  if (len == 0) return;
  void* address = const_cast<void*>(begin);
  if (platform.virtualLock(address, len)) return;

  SIZE_T minimum = 0;
  SIZE_T maximum = 0;
  const HANDLE process = GetCurrentProcess();
  if (!platform.getProcessWorkingSetSize(process, &minimum, &maximum)) return;
  if (!platform.setProcessWorkingSetSize(process, minimum + len + 1048576, maximum + len + 1048576)) return;
  platform.virtualLock(address, len);
}

}  // namespace memprobe
