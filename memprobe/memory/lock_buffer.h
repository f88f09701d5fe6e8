#pragma once
#include <cstddef>

#include "platform/platform.h"

namespace memprobe {

// Locks [begin, end) rounded down to whole elements into physical memory,
// growing both working-set limits by the length plus 1 MiB when the first
// attempt fails, then trying once more. An empty span makes no call. Every
// failure is silent; nothing is unlocked or put back.
void LockBuffer(const Platform& platform, const void* begin, const void* end, std::size_t elementSize);

}  // namespace memprobe
