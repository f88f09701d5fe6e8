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
 *
 * Loading runs only the C runtime's start-up and a DllMain that asks not to
 * receive thread notifications. The system refuses that request (error 126)
 * for this DLL: it has a TLS directory, which the MinGW-w64 DLL start-up
 * (dllcrt2.o, through libmingw32's tlssup.o) gives every DLL it links, and
 * which carries the TLS callback with which the static winpthreads runtime
 * (used by the C++ runtime's mutexes and once-calls) frees a thread's data
 * when the thread ends. Removing it means replacing the C runtime's start-up
 * and losing that clean-up, so the directory stays and the host's threads
 * still pass through the DLL's thread notifications.
 */
#ifndef MEMPROBE_H
#define MEMPROBE_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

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

/* Latency of short runs of dependent loads along a closed random chain of
 * max(16384, bufferMiB x 16384) 64-byte nodes, `samples` times, each sample
 * in nanoseconds per hop sorted into outHistogram[binCount]: bin b counts
 * histMinNs + b x width <= value < histMinNs + (b + 1) x width, width =
 * (histMaxNs - histMinNs) / binCount (a range of 1 ns or less is taken as
 * 100 ns), values below bin 0 count in bin 0, values at or beyond the last
 * bin's end in the last bin; the walk goes on from sample to sample.
 * - binCount <= 0, a null outHistogram, samples <= 0 or bufferMiB = 0:
 *   nothing is written, not even the histogram.
 * - Otherwise the histogram is zeroed and the optional results (null: not
 *   stored) start at min 1e9, max 0.0, mean 0.0, count 0; they keep those
 *   values when no chain or no counter frequency is had, and otherwise hold
 *   the smallest, largest and mean sample and the count of samples strictly
 *   above thresholdNs. After a completed measurement the bins add up to
 *   `samples`.
 * - hopsPerSample < 1 is taken as 1. cpu and seed as for MeasureLatency. */
MEMPROBE_API void MeasureLatencyDistribution(uint64_t bufferMiB, int32_t hopsPerSample, int32_t samples, int32_t cpu,
                                             int32_t seed, double histMinNs, double histMaxNs, int32_t binCount,
                                             int32_t* outHistogram, double* outMinNs, double* outMaxNs,
                                             double* outMeanNs, int32_t* outAboveThresholdCount, double thresholdNs);

/* Like MeasureLatencyDistribution, but every sample (nanoseconds per hop, in
 * measurement order) is kept: in samplesOut[samples] when given, otherwise in
 * an array of the call's own. Reports minimum, maximum, population standard
 * deviation, the count strictly above thresholdNs and the median, 95th and
 * 99th percentile by rank floor((samples - 1) x q), without interpolation.
 * - samples <= 0 or bufferMiB = 0: nothing is written.
 * - Otherwise the optional results (null: not stored, and no percentile work
 *   when all three percentiles are null) start at min 1e9 and 0.0 or 0 for
 *   the rest; they keep those values, and samplesOut stays untouched, when no
 *   chain or counter frequency is had, or when the call's own sample array
 *   cannot be allocated (the one allocation failure that raises nothing).
 * - hopsPerSample < 1 is taken as 1. cpu and seed as for MeasureLatency. */
MEMPROBE_API void MeasureLatencyHistogram(uint64_t bufferMiB, int32_t hopsPerSample, int32_t samples, int32_t cpu,
                                          int32_t seed, double thresholdNs, double* samplesOut, double* outMinNs,
                                          double* outMaxNs, double* outStdDevNs, int32_t* outAboveThresholdCount,
                                          double* outMedianNs, double* outP95Ns, double* outP99Ns);

/* The median of 400,000 MeasureLatencyHistogram samples on processor cpu
 * (threshold 10,000 ns), plus 5 ns; 5.0 when nothing is measured (bufferMiB
 * = 0). hopsPerSample < 1 is taken as 1. */
MEMPROBE_API double CalibrateStableThreshold(uint64_t bufferMiB, int32_t hopsPerSample, int32_t cpu, int32_t seed);

/* Single-thread sequential bandwidth in GiB/s (2^30 bytes per second) over
 * two bufferMiB MiB buffers of 32-bit integers, each phase timed as a whole
 * over `iterations` passes with the steady clock: write (12345 into every
 * element), read (sum of every element) and copy (one buffer into the other,
 * counting bytes read plus bytes written), stored in that order as each phase
 * ends. nonTemporal: the write and copy phases use non-temporal 32-byte
 * stores and one store fence per pass. flushBeforeRead: every line of the
 * read buffer is flushed from the caches (clflushopt, or clflush where the
 * processor lacks it) before each read pass, inside the timed interval.
 * - A null result pointer: nothing is written.
 * - iterations <= 0, bufferMiB = 0, or a processor without AVX2 (the
 *   kernels use 32-byte vectors): all three results 0.0, nothing allocated.
 * - A size whose byte count does not fit 64 bits raises std::bad_alloc like
 *   any other size that cannot be allocated. */
MEMPROBE_API void MeasureMemoryBandwidthEx(uint64_t bufferMiB, int32_t iterations, int32_t cpu, bool flushBeforeRead,
                                           bool nonTemporal, double* outReadGiBps, double* outWriteGiBps,
                                           double* outCopyGiBps);

/* Cold random dependent loads: a closed random chain over bufferMiB x 16384
 * 64-byte nodes (at least 4096) is flushed from the caches (clflushopt, or
 * clflush where the processor lacks it) and walked h = min(passes x nodes,
 * 2^26), but at least one lap, times in one timed interval. Results:
 * nanoseconds per access and 64 bytes per access in GiB/s (their product is
 * always 64 / 1.073741824).
 * - A null result pointer: nothing is written. Otherwise both start at 0.0
 *   and stay there for bufferMiB = 0, passes <= 0 or no counter frequency.
 * - A size whose byte count does not fit 64 bits raises std::bad_alloc. */
MEMPROBE_API void MeasureBankThrash(uint64_t bufferMiB, int32_t passes, int32_t cpu, int32_t seed, double* outLineGiBps,
                                    double* outNsPerAccess);

#ifdef __cplusplus
}
#endif

#endif
