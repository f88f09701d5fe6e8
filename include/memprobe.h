/*
 * memprobe: memory and cache micro-benchmarks.
 *
 * Every export runs synchronously on the calling thread (plus worker threads it
 * starts and joins itself). Durations are nanoseconds as doubles. Exports report
 * no error codes: a call that cannot measure returns 0.0 or leaves its outputs at
 * their starting values; running out of memory raises std::bad_alloc ("bad
 * allocation") after every scope, buffer and thread of the call is released.
 *
 * Exceptions leave in the C++ ABI of Microsoft's compiler, the host's own
 * (structured exception 0xE06D7363 with a ThrowInfo): an MSVC-built caller
 * catches them with ordinary catch clauses, by reference, by value or through
 * a base, and typeid and dynamic_cast work on them. What an export may raise:
 *   std::bad_alloc ("bad allocation")                a buffer cannot be had
 *   std::bad_array_new_length ("bad array new length", a bad_alloc)
 *   std::length_error ("vector too long", a logic_error)
 *   std::system_error (a runtime_error)               a worker thread cannot
 *       start or be joined; what() has the text, code() the value and its
 *       category: the generic one (name() "generic", an errno value, as a
 *       thread start reports it) or the system one ("system", a Win32
 *       error), equal to the host's own; code().message() is empty (the
 *       text is in what())
 * and, should anything else escape, std::logic_error, std::runtime_error or
 * std::exception with its text ("Unknown exception" when it had none). The
 * object's vftable and text live in this DLL: keep it loaded while a caught
 * object or an exception_ptr to it is alive.
 * A C caller sees a structured exception with code 0xE06D7363: __try /
 * __except catches it (the object owns nothing, so nothing leaks). A caller
 * built with GCC (MinGW) cannot catch it with catch, not even catch (...): it
 * needs a frame with its own exception handler, such as the project's
 * CallGuarded (tools/probe/host_guard.h), which throws it again as a standard
 * exception of its own runtime.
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

/* Sums the level-1, -2 and -3 cache sizes in bytes of every cache the system
 * reports (all cores, instruction, data and unified alike) into the three
 * targets, which start at 0; on failure writes one line to standard error and
 * leaves them at 0, or, when one pointer is null, untouched. A total beyond
 * INT32_MAX is reported as INT32_MAX. */
MEMPROBE_API void GetProcessorCacheInfo(int32_t* outL1Bytes, int32_t* outL2Bytes, int32_t* outL3Bytes);

/* Round-trip latency in nanoseconds between every ordered pair of processor
 * cores (first logical processor of each core), as six c x c row-major
 * matrices (mean, median, 95th and 99th percentile, minimum, maximum; row =
 * initiator, column = responder, diagonal 0.0) that the caller releases with
 * FreeMatricesLatency; returns 1, or 0 with all six pointers null (null as
 * well when an exception leaves the call).
 * - A negative warmupRoundTrips is taken as 0, and the warm-up is shortened
 *   so that warm-up plus samples stays within INT32_MAX; samples <= 0 gives
 *   zero matrices and returns 1.
 * - A null among the six matrix pointers returns 0 with nothing allocated
 *   (the others are set to null, *outCoreCount to 0); outCoreCount may be
 *   null. When a matrix cannot be allocated, *outCoreCount keeps c.
 * - Every pair thread has ended when the call returns or raises; if the
 *   initiator cannot start after the responder did, the responder is released
 *   (its done flag set) and joined before the std::system_error leaves.
 * - A core in a processor group other than the pair thread's own is pinned
 *   with the group-aware affinity call (SetThreadGroupAffinity). */
MEMPROBE_API int32_t RunPingPongLatency(int32_t warmupRoundTrips, int32_t samples, double** outMeanMatrix,
                                        double** outMedianMatrix, double** outP95Matrix, double** outP99Matrix,
                                        double** outMinMatrix, double** outMaxMatrix, int32_t* outCoreCount);

/* Releases the six matrices of RunPingPongLatency; null addresses are ignored. */
MEMPROBE_API void FreeMatricesLatency(double* meanMatrix, double* medianMatrix, double* p95Matrix, double* p99Matrix,
                                      double* minMatrix, double* maxMatrix);

/* Median, 95th and 99th percentile in nanoseconds of the one-way hand-over
 * latency between logical processor cpu (the calling thread) and responderCpu
 * (a responder thread), over `samples` batches of roundTripsPerSample round
 * trips; each batch time is divided by its round trips and halved.
 * roundTripsPerSample <= 0 is taken as 1. A null result pointer: nothing
 * written; samples <= 0 or no responder thread: results 0.0. The responder
 * has ended when the call returns or raises. */
MEMPROBE_API void MeasureCrossCcdPingPong(int32_t roundTripsPerSample, int32_t cpu, int32_t responderCpu,
                                          int32_t samples, double* outMedianNs, double* outP95Ns, double* outP99Ns);

#ifdef __cplusplus
}
#endif

#endif
