// The DLL's C entry points: each adapts its arguments and runs the core
// function through the export barrier, CallForHost.
#include <windows.h>

#include <iostream>

#include "abi/host_exception.h"
#include "latency/cross_ccd.h"
#include "latency/measure_latency.h"
#include "latency/pingpong.h"
#include "memprobe.h"
#include "timing/tsc.h"
#include "topology/cache_info.h"

using memprobe::CallForHost;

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
  CallForHost([&] { memprobe::GetProcessorCacheInfo(std::cerr, outL1Bytes, outL2Bytes, outL3Bytes); });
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

}  // extern "C"
