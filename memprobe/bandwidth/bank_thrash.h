#pragma once
#include <cstdint>

namespace memprobe {

// Cold random dependent loads over a flushed closed chain inside a
// PinnedThreadScope on `cpu`: see MeasureBankThrash in memprobe.h. Raises
// BadAllocation (scope ended) when the buffer or the chain's node order cannot
// be had, including sizes whose byte count overflows 64 bits.
void MeasureBankThrash(std::uint64_t bufferMiB, std::int32_t passes, std::int32_t cpu, std::uint32_t seed,
                       double* outLineGiBps, double* outNsPerAccess);

}  // namespace memprobe
