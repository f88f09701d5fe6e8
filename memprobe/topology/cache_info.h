#pragma once
#include <cstdint>
#include <ostream>
#include <string>

namespace memprobe {

// Sums the level-1, -2 and -3 cache sizes that the processor-information
// function, looked up through the table in force, reports into the three
// targets (zeroed first). Returns "" or, on failure, the one line to write to
// the standard error stream (without its line end), leaving the targets at 0,
// or untouched when one is null. Raises BadAllocation when the record buffer
// cannot be had. It writes nothing itself: the DLL puts the line on the C
// runtime's stderr, because a C++ stream would set up the locale through the
// threads runtime, whose state outlives FreeLibrary.
std::string ProcessorCacheInfo(std::int32_t* outL1Bytes, std::int32_t* outL2Bytes, std::int32_t* outL3Bytes);

// ProcessorCacheInfo with its line, if any, written to `errors` and ended.
inline void GetProcessorCacheInfo(std::ostream& errors, std::int32_t* outL1Bytes, std::int32_t* outL2Bytes,
                                  std::int32_t* outL3Bytes) {
  const std::string line = ProcessorCacheInfo(outL1Bytes, outL2Bytes, outL3Bytes);
  if (!line.empty()) errors << line << std::endl;
}

}  // namespace memprobe
