#pragma once
#include <cstdint>
#include <ostream>

namespace memprobe {

// Sums the level-1, -2 and -3 cache sizes that the processor-information
// function, looked up through the table in force, reports into the three
// targets (zeroed first). On failure it writes one line to
// `errors` and leaves the targets at 0, or untouched when one is null. Raises
// BadAllocation when the record buffer cannot be had.
void GetProcessorCacheInfo(std::ostream& errors, std::int32_t* outL1Bytes, std::int32_t* outL2Bytes,
                           std::int32_t* outL3Bytes);

}  // namespace memprobe
