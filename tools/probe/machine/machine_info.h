#pragma once
#include <cstdint>
#include <string>

#include "report_model.h"

namespace probe {

// The machine as the report describes it: processor, counts, caches, the
// performance counter, operating system and Wine version. The TSC frequency
// is the calibration stage's.
report::Machine ReadMachine();

// The system's time now, UTC to the second: "2027-01-01T19:43:01Z".
std::string UtcNow();

// The largest level-2 cache and the largest cache of the last level, in bytes
// (0 when none is reported).
std::uint64_t Level2Bytes(const report::Machine& m);
std::uint64_t LastLevelBytes(const report::Machine& m);

}  // namespace probe
