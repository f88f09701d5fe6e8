#pragma once
// Bandwidth of a group of threads that each work through buffers of their own
// in 256-byte blocks taken in a shuffled order: write, read and copy phases.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "bandwidth/game_like_plan.h"
#include "platform/platform.h"
#include "workloads/int_array.h"

namespace memprobe {

// One worker's record, on a cache line of its own. The export owns the
// records (and their arrays) and keeps them until every phase's threads have
// ended; ready, go and abandon point at the running phase's control.
struct alignas(64) BandwidthWorker {
  std::int32_t cpu = 0;           // firstCpu + the worker's ordinal; negative: not pinned
  std::uint64_t bufferBytes = 0;  // each buffer: E x 4
  std::int32_t passes = 0;
  bool flushBeforeRead = false;
  IntArray source;                        // E elements of 1
  IntArray target;                        // E elements, 0 at start
  std::vector<std::uint32_t> blockOrder;  // E / 64 block numbers, shuffled
  std::atomic<std::int32_t>* ready = nullptr;
  const std::atomic<bool>* go = nullptr;
  // Set with go when a phase is called off (a worker could not start): the
  // workers then end without doing their work.
  const std::atomic<bool>* abandon = nullptr;
  FlushLinesFn flush = nullptr;  // the processor's flush, for flushBeforeRead
  std::int64_t readSum = 0;      // the read phase's sum, kept so no load can be dropped
};

// The three thread routines: pinned in a PinnedThreadScope, ready, wait for
// go, then `passes` times through the block order. ReadBlocksThread first
// evicts the target from the caches when flushBeforeRead is set. Return 0.
std::uint32_t WriteBlocksThread(BandwidthWorker* record);
std::uint32_t ReadBlocksThread(BandwidthWorker* record);
std::uint32_t CopyBlocksThread(BandwidthWorker* record);
using BandwidthRoutine = std::uint32_t (*)(BandwidthWorker*);

// The records of a plan with threads > 0: worker i on firstCpu + i, its
// source (E ones) and target (E zeros) locked, its block order the E / 64
// blocks shuffled with BlockOrderSeed(i). Raises BadAllocation.
std::unique_ptr<BandwidthWorker[]> PrepareBandwidthWorkers(const Platform& platform, const GameLikePlan& plan,
                                                           std::int32_t passes, std::int32_t firstCpu,
                                                           bool flushBeforeRead);

// One phase: a thread per record running `routine`, released together once
// all are ready, timed from the release to the end of the last one; *result =
// bytes (buffer x threads x passes x factor) per second in GiB/s, 0.0 for a
// time that is not positive. Returns false, with *result untouched and every
// started thread released and joined, when a thread cannot be started.
bool RunBandwidthPhase(const Platform& platform, BandwidthWorker* records, std::int32_t threads,
                       BandwidthRoutine routine, double* result, double factor);

// Write, read and copy GiB/s of one worker per processor of firstCpu ...
// lastCpu; see GameLikeBandwidth in memprobe.h for every rule.
void GameLikeBandwidth(std::uint64_t bufferMiB, std::int32_t passes, std::int32_t firstCpu, std::int32_t lastCpu,
                       bool flushBeforeRead, double* outReadGiBps, double* outWriteGiBps, double* outCopyGiBps);

}  // namespace memprobe
