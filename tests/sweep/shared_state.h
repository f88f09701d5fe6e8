#pragma once
// Many threads at once on what the libraries share between calls: memprobe's
// calibration cache (first use included) and per-thread exception state,
// cpuplace's entry-point table bound at load, and its CPU-set reading and
// records.
#include <string>
#include <vector>

#include "resources.h"

namespace sweep {

struct SharedStateResult {
  std::string what;
  bool ok = false;
  std::string outcome;           // "ok" or what went wrong, and what was seen
  ResourceCounts delta;          // what the check left once its threads had ended
  long long handlesAllowed = 0;  // what its fresh loads of memprobe.dll leave (see memprobeHandlesPerLoad),
                                 // or kHandlesNotJudged
};

inline constexpr long long kHandlesNotJudged = -1;

// Handles one load and unload of memprobe.dll leaves in the process (none
// since the DLLs keep out of the threads runtime; the load cycles show it);
// measured by the caller before the checks run.
inline long long memprobeHandlesPerLoad = 0;

// Runs each check on `threads` threads released together; loads and unloads
// the DLLs itself, so it runs before the table holds them.
std::vector<SharedStateResult> RunSharedStateChecks(int threads, int rounds);

}  // namespace sweep
