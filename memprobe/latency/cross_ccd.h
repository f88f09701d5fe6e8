#pragma once
// One-way hand-over latency between two chosen logical processors: the
// calling thread and a responder bounce a counter through one cache line,
// and the calling thread times batches of round trips.
#include <windows.h>

#include <atomic>
#include <cstdint>

namespace memprobe {

// The counter and the stop flag share the line that every hand-over moves,
// so polling for stop costs nothing extra.
struct alignas(64) CrossPingLine {
  std::atomic<std::uint32_t> counter{0};
  std::atomic<bool> stop{false};
};
static_assert(sizeof(CrossPingLine) == 64 && alignof(CrossPingLine) == 64);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

struct alignas(64) CrossPingSignals {
  std::atomic<bool> ready{false};
  std::atomic<bool> go{false};
};

// The responder's start record; a null flag address skips that step.
struct CrossPingStart {
  CrossPingLine* line;
  std::int32_t cpu;
  std::atomic<bool>* ready;
  std::atomic<bool>* go;
};

// Responder thread routine: pins itself in a PinnedThreadScope on the
// record's cpu, says ready, waits for go (or stop), then answers every new odd
// counter value v with v + 1 until stop. Returns 0.
DWORD WINAPI RespondCrossPing(void* startRecord);

// Median, 95th and 99th percentile of the one-way latency in nanoseconds over
// `samples` batches of `roundTripsPerSample` round trips (<= 0: 1). Nothing is
// written when a result pointer is null; the results stay 0.0 when samples
// <= 0 or the responder or frequency is not to be had. The responder has
// ended on every way out; BadAllocation when the samples cannot be held.
// Through the table in force, with its cached counter frequency.
void MeasureCrossCcdPingPong(std::int32_t roundTripsPerSample, std::int32_t cpu, std::int32_t responderCpu,
                             std::int32_t samples, double* outMedianNs, double* outP95Ns, double* outP99Ns);

}  // namespace memprobe
