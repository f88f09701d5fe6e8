#pragma once
#include <cstdint>

namespace memprobe {

// Streaming write, read and copy bandwidth inside a PinnedThreadScope on
// `cpu`: see MeasureMemoryBandwidthEx in memprobe.h. Raises BadAllocation
// (scope ended, any buffer already had released) when a buffer cannot be had,
// including sizes whose byte count overflows 64 bits.
void MeasureMemoryBandwidthEx(std::uint64_t bufferMiB, std::int32_t iterations, std::int32_t cpu, bool flushBeforeRead,
                              bool nonTemporal, double* outReadGiBps, double* outWriteGiBps, double* outCopyGiBps);

}  // namespace memprobe
