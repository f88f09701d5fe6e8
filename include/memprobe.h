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
 * CallGuarded (tools/probe/host/host_guard.h), which throws it again as a standard
 * exception of its own runtime.
 *
 * Loading runs only the C runtime's start-up and a DllMain that asks not to
 * receive thread notifications. The system refuses that request (error 126)
 * for this DLL: it has a TLS directory, which the MinGW-w64 DLL start-up
 * (dllcrt2.o, through libmingw32's tlssup.o) gives every DLL it links, and
 * which carries the callbacks that free a thread's data when the thread ends
 * (the C++ runtime's per-thread exception state, held on one TLS slot).
 * Removing it means replacing the C runtime's start-up and losing that
 * clean-up, so the directory stays and the host's threads still pass through
 * the DLL's thread notifications.
 *
 * FreeLibrary leaves nothing behind: no handle, TLS slot, thread or heap
 * block, also when exports were called, from any thread (the calibration is
 * then made again by the next load).
 */
#ifndef MEMPROBE_H
#define MEMPROBE_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* The version of memprobe.dll, the same as its VERSIONINFO resource. */
#define MEMPROBE_VERSION_MAJOR 1
#define MEMPROBE_VERSION_MINOR 0
#define MEMPROBE_VERSION_PATCH 0
#define MEMPROBE_VERSION "1.0.0"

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
 *   kernels use 32-byte vectors; AVX2 counts only where the system also
 *   saves the 256-bit registers): all three results 0.0, nothing allocated.
 * - A size whose byte count does not fit 64 bits raises std::bad_alloc like
 *   any other size that cannot be allocated; the results are then left as
 *   the caller had them. */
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
/* Workload-shaped probes. Each pins the calling thread to cpu (& 63; negative:
 * not pinned) at time-critical priority with a 50 ms warm-up, and frees every
 * buffer and joins every worker thread it started before it returns or
 * raises. Sizes whose byte count does not fit 64 bits raise std::bad_alloc
 * ("bad allocation") like any other size that cannot be allocated. */

/* Extra nanoseconds per dependent load, over a 16 KiB chain that stays in the
 * first-level cache, of cold loads to unvisited lines of one window of
 * windowBytes (0: 8192, at least 4096) and of a bufferMiB MiB buffer (at least
 * four windows) whose consecutive loads never share a window: medians and
 * 99th percentiles (never below 0.0) of samples of hopsPerSample loads, and
 * how many samples of each kind took more than thresholdNs per load. A stage
 * takes at most nodes / hopsPerSample samples so that no load revisits a
 * line. bufferMiB = 0 or samples <= 0 writes nothing; otherwise each non-null
 * result starts at 0, where hopsPerSample <= 0 leaves it. seed 0: the window
 * and buffer chains are fresh each call (the baseline chain stays fixed). */
MEMPROBE_API void MeasureLocalScatteredPattern(uint64_t bufferMiB, int32_t hopsPerSample, int32_t samples, int32_t cpu,
                                               uint64_t windowBytes, int32_t seed, double thresholdNs,
                                               double* outLocalMedianPenaltyNs, double* outScatteredMedianPenaltyNs,
                                               double* outLocalP99PenaltyNs, double* outScatteredP99PenaltyNs,
                                               int32_t* outLocalSlowCount, int32_t* outScatteredSlowCount);

/* Median and 99th-percentile nanoseconds per access of a frame of
 * accessesPerFrame (at least 1) dependent loads over a fixed random chain of
 * bufferMiB MiB (at least 1), timed for frames frames (at least 1000) while
 * workerCount threads on processors 0, 1, 2, ... (cpu left out) copy 32 MiB
 * in 4 KiB blocks, each block followed by (100 - workerIntensity) x 10
 * spin-wait hints below 100 %; outStutterPercent (optional) receives the
 * share of frames above 1.5 x the median. outMedianNs or outP99Ns null:
 * nothing happens; otherwise the results start at 0.0.
 * - A negative workerCount raises std::length_error ("vector too long").
 * - More than 64 workers are waited for one by one (a single system wait
 *   covers 64): every worker has ended before anything it uses is released.
 *   Their indices wrap at 64 and may meet cpu.
 * - A worker thread that cannot start: the started ones are stopped and
 *   joined and the results stay 0.0. A worker's arrays that cannot be
 *   allocated once others run: they are stopped and joined, then
 *   std::bad_alloc leaves.
 * - Workers copy with AVX: with workers on a processor without AVX2 the
 *   results stay 0.0. */
MEMPROBE_API void MeasureGameSimStutter(uint64_t bufferMiB, int32_t accessesPerFrame, int32_t workerCount,
                                        int32_t workerIntensity, int32_t cpu, int32_t frames, double* outMedianNs,
                                        double* outP99Ns, double* outStutterPercent);

/* 99.9th percentile and largest of `samples` single dependent loads in
 * nanoseconds, from a closed random chain of bufferMiB MiB (seed 0: fresh each
 * call), with ten spin-wait hints between loads. Either pointer null: nothing
 * happens; otherwise both start at 0.0 and stay there for bufferMiB = 0 or
 * samples = 0. A negative samples raises std::length_error ("vector too
 * long"). */
MEMPROBE_API void MeasureDramRefreshImpact(uint64_t bufferMiB, int32_t samples, int32_t cpu, int32_t seed,
                                           double* outP999Ns, double* outMaxNs);

/* GiB/s (2^30 bytes per second, reads plus writes) of 32-byte reads of one
 * bufferMiB MiB buffer interleaved with 32-byte non-temporal writes to
 * another, in the ratio mode 0 = 1:1, 1 = 2:1, any other = 4:1, over `passes`
 * passes; the last 1 KiB of the source is never read. 0.0 for bufferMiB = 0,
 * passes <= 0 or a processor without AVX2. */
MEMPROBE_API double MeasureRwTurnaround(uint64_t bufferMiB, int32_t mode, int32_t passes, int32_t cpu);

/* Aggregate write, read and copy GiB/s (copy counts bytes read and written)
 * of one worker per logical processor firstCpu ... lastCpu (negative indices
 * unpinned), each going `passes` times in a fixed shuffled order through the
 * 256-byte blocks of two buffers of its share of bufferMiB MiB (whole blocks,
 * at least 4 KiB); flushBeforeRead evicts the target buffer from the caches
 * before the read phase. Any result null: nothing written; otherwise all
 * three start at 0.0 and stay there for passes <= 0, bufferMiB = 0,
 * firstCpu > lastCpu, a range wider than 64 processors (refused rather than
 * wrapped onto each other) or a worker thread that cannot start (the started
 * ones are released and joined first). */
MEMPROBE_API void GameLikeBandwidth(uint64_t bufferMiB, int32_t passes, int32_t firstCpu, int32_t lastCpu,
                                    bool flushBeforeRead, double* outReadGiBps, double* outWriteGiBps,
                                    double* outCopyGiBps);

/* How well independent misses overlap: `chains` (<= 0: 12, at most 32)
 * disjoint random chains through one buffer of at least bufferMiB MiB, 1 MiB
 * and 256 KiB per chain, advanced together hop by hop for hopsPerChain (at
 * least 8) hops per sample over `samples` (at least 1000) samples. Results:
 * nanoseconds per hop (mean, median, 95th, 99th percentile), the efficiency
 * (a lone chain's time per hop divided by the mean, between 1.0 and the chain
 * count) and the 64-byte line rate in GiB/s. warm keeps the buffer in the
 * caches, otherwise it is flushed first; seed 0: fresh chains. Each non-null
 * result starts at 0.0 and stays there for bufferMiB = 0 or samples <= 0. */
MEMPROBE_API void MeasureMLP_Efficiency(uint64_t bufferMiB, int32_t chains, int32_t hopsPerChain, int32_t samples,
                                        int32_t cpu, uint32_t seed, bool warm, double* outMeanNsPerHop,
                                        double* outP50NsPerHop, double* outP95NsPerHop, double* outP99NsPerHop,
                                        double* outEfficiency, double* outLineGiBps);

#ifdef __cplusplus
}
#endif

#endif
