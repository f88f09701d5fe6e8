// The DLL's C entry points: each adapts its arguments and calls the core.
#include <windows.h>

#include "memprobe.h"
#include "latency/measure_latency.h"
#include "scaffolding/tsc.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}

extern "C" {

MEMPROBE_API double TestGetTscFrequency(void) { return memprobe::GetTscFrequency(); }

MEMPROBE_API double MeasureLatency(uint64_t bufferMiB, int32_t iterations, int32_t cpu, int32_t seed) {
  return memprobe::MeasureLatency(bufferMiB, iterations, cpu, static_cast<uint32_t>(seed));
}

}  // extern "C"
