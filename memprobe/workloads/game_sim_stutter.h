#pragma once
// A game's simulation thread walking its data once per frame while
// background threads stream memory on other processors.
#include <atomic>
#include <cstdint>

#include "workloads/int_array.h"

namespace memprobe {

// One background worker. The export owns the records and keeps each alive
// until its thread has ended; the worker only reads it. The members end in
// reverse order: destination first, then source.
struct StutterWorker {
  IntArray source;       // 8,388,608 elements of 1
  IntArray destination;  // 8,388,608 elements of 0
  std::int32_t intensity = 0;
  const std::atomic<bool>* running = nullptr;
  std::atomic<std::int32_t>* ready = nullptr;
  const std::atomic<bool>* start = nullptr;
  std::int32_t cpu = 0;
};

// A worker's thread routine: pinned to its cpu in a PinnedThreadScope, counts
// itself ready, waits for start (or leaves when running is cleared first),
// then copies 4 KiB blocks with the record's pauses until running is
// cleared. Returns 0.
std::uint32_t RunStutterWorker(const StutterWorker* record);

// Median and 99th percentile nanoseconds per access of frames of dependent
// loads under background copying, and the share of frames above 1.5 times
// the median; see MeasureGameSimStutter in memprobe.h for every rule.
void MeasureGameSimStutter(std::uint64_t bufferMiB, std::int32_t accessesPerFrame, std::int32_t workerCount,
                           std::int32_t workerIntensity, std::int32_t cpu, std::int32_t frames, double* outMedianNs,
                           double* outP99Ns, double* outStutterPercent);

}  // namespace memprobe
