// The DLL's C entry points: each adapts its arguments and runs the core
// function through the export barrier, CallForHost.
#include <windows.h>

#include <cstdio>
#include <string>

#include "abi/host_exception.h"
#include "bandwidth/bank_thrash.h"
#include "bandwidth/game_like_bandwidth.h"
#include "bandwidth/memory_bandwidth.h"
#include "latency/cross_ccd.h"
#include "latency/latency_distribution.h"
#include "latency/latency_histogram.h"
#include "latency/measure_latency.h"
#include "latency/pingpong.h"
#include "memprobe.h"
#include "timing/tsc.h"
#include "topology/cache_info.h"
#include "workloads/game_sim_stutter.h"
#include "workloads/workload_probes.h"

using memprobe::CallForHost;

// The request fails with 126 because of the TLS directory the toolchain
// gives every DLL; memprobe.h says where it comes from and why it stays.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}

extern "C" {

MEMPROBE_API double TestGetTscFrequency(void) {
  return CallForHost([] { return memprobe::GetTscFrequency(); });
}

MEMPROBE_API double MeasureLatency(uint64_t bufferMiB, int32_t iterations, int32_t cpu, int32_t seed) {
  return CallForHost([&] { return memprobe::MeasureLatency(bufferMiB, iterations, cpu, static_cast<uint32_t>(seed)); });
}

MEMPROBE_API void GetProcessorCacheInfo(int32_t* outL1Bytes, int32_t* outL2Bytes, int32_t* outL3Bytes) {
  CallForHost([&] {
    const std::string line = memprobe::ProcessorCacheInfo(outL1Bytes, outL2Bytes, outL3Bytes);
    if (!line.empty()) {
      std::fputs((line + "\n").c_str(), stderr);
      std::fflush(stderr);
    }
  });
}

MEMPROBE_API int32_t RunPingPongLatency(int32_t warmupRoundTrips, int32_t samples, double** outMeanMatrix,
                                        double** outMedianMatrix, double** outP95Matrix, double** outP99Matrix,
                                        double** outMinMatrix, double** outMaxMatrix, int32_t* outCoreCount) {
  return CallForHost([&] {
    return memprobe::RunPingPongLatency(warmupRoundTrips, samples, outMeanMatrix, outMedianMatrix, outP95Matrix,
                                        outP99Matrix, outMinMatrix, outMaxMatrix, outCoreCount);
  });
}

MEMPROBE_API void FreeMatricesLatency(double* meanMatrix, double* medianMatrix, double* p95Matrix, double* p99Matrix,
                                      double* minMatrix, double* maxMatrix) {
  CallForHost(
      [&] { memprobe::FreeMatricesLatency(meanMatrix, medianMatrix, p95Matrix, p99Matrix, minMatrix, maxMatrix); });
}

MEMPROBE_API void MeasureCrossCcdPingPong(int32_t roundTripsPerSample, int32_t cpu, int32_t responderCpu,
                                          int32_t samples, double* outMedianNs, double* outP95Ns, double* outP99Ns) {
  CallForHost([&] {
    memprobe::MeasureCrossCcdPingPong(roundTripsPerSample, cpu, responderCpu, samples, outMedianNs, outP95Ns, outP99Ns);
  });
}

MEMPROBE_API void MeasureLatencyDistribution(uint64_t bufferMiB, int32_t hopsPerSample, int32_t samples, int32_t cpu,
                                             int32_t seed, double histMinNs, double histMaxNs, int32_t binCount,
                                             int32_t* outHistogram, double* outMinNs, double* outMaxNs,
                                             double* outMeanNs, int32_t* outAboveThresholdCount, double thresholdNs) {
  CallForHost([&] {
    memprobe::MeasureLatencyDistribution(bufferMiB, hopsPerSample, samples, cpu, static_cast<uint32_t>(seed), histMinNs,
                                         histMaxNs, binCount, outHistogram, outMinNs, outMaxNs, outMeanNs,
                                         outAboveThresholdCount, thresholdNs);
  });
}

MEMPROBE_API void MeasureLatencyHistogram(uint64_t bufferMiB, int32_t hopsPerSample, int32_t samples, int32_t cpu,
                                          int32_t seed, double thresholdNs, double* samplesOut, double* outMinNs,
                                          double* outMaxNs, double* outStdDevNs, int32_t* outAboveThresholdCount,
                                          double* outMedianNs, double* outP95Ns, double* outP99Ns) {
  CallForHost([&] {
    memprobe::MeasureLatencyHistogram(bufferMiB, hopsPerSample, samples, cpu, static_cast<uint32_t>(seed), thresholdNs,
                                      samplesOut, outMinNs, outMaxNs, outStdDevNs, outAboveThresholdCount, outMedianNs,
                                      outP95Ns, outP99Ns);
  });
}

MEMPROBE_API double CalibrateStableThreshold(uint64_t bufferMiB, int32_t hopsPerSample, int32_t cpu, int32_t seed) {
  return CallForHost(
      [&] { return memprobe::CalibrateStableThreshold(bufferMiB, hopsPerSample, cpu, static_cast<uint32_t>(seed)); });
}

MEMPROBE_API void MeasureMemoryBandwidthEx(uint64_t bufferMiB, int32_t iterations, int32_t cpu, bool flushBeforeRead,
                                           bool nonTemporal, double* outReadGiBps, double* outWriteGiBps,
                                           double* outCopyGiBps) {
  CallForHost([&] {
    memprobe::MeasureMemoryBandwidthEx(bufferMiB, iterations, cpu, flushBeforeRead, nonTemporal, outReadGiBps,
                                       outWriteGiBps, outCopyGiBps);
  });
}

MEMPROBE_API void MeasureBankThrash(uint64_t bufferMiB, int32_t passes, int32_t cpu, int32_t seed, double* outLineGiBps,
                                    double* outNsPerAccess) {
  CallForHost([&] {
    memprobe::MeasureBankThrash(bufferMiB, passes, cpu, static_cast<uint32_t>(seed), outLineGiBps, outNsPerAccess);
  });
}

MEMPROBE_API void MeasureLocalScatteredPattern(uint64_t bufferMiB, int32_t hopsPerSample, int32_t samples, int32_t cpu,
                                               uint64_t windowBytes, int32_t seed, double thresholdNs,
                                               double* outLocalMedianPenaltyNs, double* outScatteredMedianPenaltyNs,
                                               double* outLocalP99PenaltyNs, double* outScatteredP99PenaltyNs,
                                               int32_t* outLocalSlowCount, int32_t* outScatteredSlowCount) {
  CallForHost([&] {
    memprobe::MeasureLocalScatteredPattern(bufferMiB, hopsPerSample, samples, cpu, windowBytes, seed, thresholdNs,
                                           outLocalMedianPenaltyNs, outScatteredMedianPenaltyNs, outLocalP99PenaltyNs,
                                           outScatteredP99PenaltyNs, outLocalSlowCount, outScatteredSlowCount);
  });
}

MEMPROBE_API void MeasureGameSimStutter(uint64_t bufferMiB, int32_t accessesPerFrame, int32_t workerCount,
                                        int32_t workerIntensity, int32_t cpu, int32_t frames, double* outMedianNs,
                                        double* outP99Ns, double* outStutterPercent) {
  CallForHost([&] {
    memprobe::MeasureGameSimStutter(bufferMiB, accessesPerFrame, workerCount, workerIntensity, cpu, frames, outMedianNs,
                                    outP99Ns, outStutterPercent);
  });
}

MEMPROBE_API void MeasureDramRefreshImpact(uint64_t bufferMiB, int32_t samples, int32_t cpu, int32_t seed,
                                           double* outP999Ns, double* outMaxNs) {
  CallForHost([&] { memprobe::MeasureDramRefreshImpact(bufferMiB, samples, cpu, seed, outP999Ns, outMaxNs); });
}

MEMPROBE_API double MeasureRwTurnaround(uint64_t bufferMiB, int32_t mode, int32_t passes, int32_t cpu) {
  return CallForHost([&] { return memprobe::MeasureRwTurnaround(bufferMiB, mode, passes, cpu); });
}

MEMPROBE_API void GameLikeBandwidth(uint64_t bufferMiB, int32_t passes, int32_t firstCpu, int32_t lastCpu,
                                    bool flushBeforeRead, double* outReadGiBps, double* outWriteGiBps,
                                    double* outCopyGiBps) {
  CallForHost([&] {
    memprobe::GameLikeBandwidth(bufferMiB, passes, firstCpu, lastCpu, flushBeforeRead, outReadGiBps, outWriteGiBps,
                                outCopyGiBps);
  });
}

MEMPROBE_API void MeasureMLP_Efficiency(uint64_t bufferMiB, int32_t chains, int32_t hopsPerChain, int32_t samples,
                                        int32_t cpu, uint32_t seed, bool warm, double* outMeanNsPerHop,
                                        double* outP50NsPerHop, double* outP95NsPerHop, double* outP99NsPerHop,
                                        double* outEfficiency, double* outLineGiBps) {
  CallForHost([&] {
    memprobe::MeasureMlpEfficiency(bufferMiB, chains, hopsPerChain, samples, cpu, seed, warm, outMeanNsPerHop,
                                   outP50NsPerHop, outP95NsPerHop, outP99NsPerHop, outEfficiency, outLineGiBps);
  });
}

}  // extern "C"
