#pragma once
// Many threads at once on what the libraries share between calls: memprobe's
// calibration cache (first use included), cpuplace's entry-point table bound
// at load, and its CPU-set reading and records.
#include <string>
#include <vector>

namespace sweep {

struct SharedStateResult {
  std::string what;
  bool ok = false;
  std::string outcome;  // "ok" or what went wrong, and what was seen
};

// Runs each check on `threads` threads released together; loads and unloads
// the DLLs itself, so it runs before the table holds them.
std::vector<SharedStateResult> RunSharedStateChecks(int threads, int rounds);

}  // namespace sweep
