#pragma once
// Core-to-core ping-pong: every ordered pair of processor cores passes a
// counter through two mailboxes in one cache line, and the initiating thread
// times every round trip.
#include <atomic>
#include <cstdint>
#include <vector>

#include "latency/pingpong_stats.h"
#include "platform/platform.h"
#include "topology/processor_records.h"

namespace memprobe {

// Both mailboxes in one line, so each hand-over moves exactly that line.
struct alignas(64) PingPongMailboxes {
  std::atomic<std::int32_t> request{-1};
  std::atomic<std::int32_t> reply{-1};
};
static_assert(sizeof(PingPongMailboxes) == 64 && alignof(PingPongMailboxes) == 64);
static_assert(std::atomic<std::int32_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The coordinator's flags, on a line of their own so that reading them never
// disturbs the mailbox line.
struct alignas(64) PairControl {
  std::atomic<bool> go{false};
  std::atomic<bool> done{false};
};

// The first logical processor of every core, in the order the records of the
// platform's processor-information function give them; empty when the
// function is missing or the query fails.
std::vector<CoreProcessor> EnumerateCoreProcessors(const Platform& platform);

// Six statistics of `count` timed round trips, initiator on `a` and responder
// on `b`, after `warm` untimed ones (negative: none); zeros, with no thread
// started, when f <= 0 or count <= 0. Both threads have ended when it returns
// or raises: std::system_error (resource unavailable, try again) when a thread
// cannot start, std::system_error when a join fails, BadAllocation when the
// samples cannot be held.
PingPongStats MeasurePingPongPair(const Platform& platform, const CoreProcessor& a, const CoreProcessor& b,
                                  std::int32_t warm, std::int32_t count, double f);

// Matrices of the six statistics for every ordered pair of cores, allocated
// with the C heap and handed to the caller only on success (return 1); the
// caller's six pointers are null after any failure (return 0) or exception.
// *outCoreCount (optional) gets c, or 0 when there are no cores, no counter
// frequency or a null among the six matrix pointers. Through the table in
// force; the counter frequency is CalibratePlainTscOverTenthSecond's.
std::int32_t RunPingPongLatency(std::int32_t warmupRoundTrips, std::int32_t samples, double** outMean,
                                double** outMedian, double** outP95, double** outP99, double** outMin, double** outMax,
                                std::int32_t* outCoreCount);

// Releases the six matrices; nulls are ignored.
void FreeMatricesLatency(double* mean, double* median, double* p95, double* p99, double* min, double* max);

}  // namespace memprobe
