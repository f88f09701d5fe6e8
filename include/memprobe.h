/*
 * memprobe: memory and cache micro-benchmarks.
 *
 * Every export runs synchronously on the calling thread (plus worker threads it
 * starts and joins itself). Durations are nanoseconds as doubles. Exports report
 * no error codes: a call that cannot measure returns 0.0 or leaves its outputs at
 * their starting values; running out of memory raises std::bad_alloc ("bad
 * allocation") after every scope, buffer and thread of the call is released.
 */
#ifndef MEMPROBE_H
#define MEMPROBE_H

#include <stdint.h>

#if defined(_WIN32) && defined(MEMPROBE_BUILDING)
#define MEMPROBE_API __declspec(dllexport)
#elif defined(_WIN32)
#define MEMPROBE_API __declspec(dllimport)
#else
#define MEMPROBE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Time-stamp counter frequency in hertz, calibrated once per process against the
 * performance counter and cached; always greater than zero. */
MEMPROBE_API double TestGetTscFrequency(void);

/* Mean latency in nanoseconds of one dependent load over an open, randomly
 * ordered chain of 64-byte nodes covering bufferMiB MiB, averaged over
 * `iterations` timed passes. cpu < 0: the thread is not pinned; otherwise it is
 * pinned to logical processor (cpu & 63). seed 0: a fresh random chain. Returns
 * 0.0 when nothing was measured (iterations <= 0, bufferMiB = 0). A size whose
 * byte count does not fit 64 bits raises std::bad_alloc like any other size
 * that cannot be allocated. */
MEMPROBE_API double MeasureLatency(uint64_t bufferMiB, int32_t iterations, int32_t cpu, int32_t seed);

#ifdef __cplusplus
}
#endif

#endif
