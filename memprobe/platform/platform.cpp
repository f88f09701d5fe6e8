#include "platform/platform.h"

#include <cpuid.h>

#include <chrono>

#include "bandwidth/stream_kernels.h"
#include "latency/chain_walk.h"
#include "workloads/hop_timing.h"

namespace memprobe {

namespace {

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

CpuFeatures ReadCpuFeatures() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return {false, false};
  return {(ebx & bit_AVX2) != 0, (ebx & bit_CLFLUSHOPT) != 0};
}

std::atomic<double> g_tscFrequency{0.0};

const Platform kSystem = {
    .queryPerformanceFrequency = &::QueryPerformanceFrequency,
    .queryPerformanceCounter = &::QueryPerformanceCounter,
    .readTsc = nullptr,
    .noteTscRead = nullptr,
    .steadyNowNs = &SteadyNowNs,
    .tscFrequencyCache = &g_tscFrequency,
    .regOpenKeyEx = &::RegOpenKeyExW,
    .regQueryValueEx = &::RegQueryValueExW,
    .regCloseKey = &::RegCloseKey,
    .getThreadPriority = &::GetThreadPriority,
    .setThreadPriority = &::SetThreadPriority,
    .setThreadAffinityMask = &::SetThreadAffinityMask,
    .getThreadGroupAffinity = &::GetThreadGroupAffinity,
    .setThreadGroupAffinity = &::SetThreadGroupAffinity,
    .setThreadIdealProcessorEx = &::SetThreadIdealProcessorEx,
    .createThread = &::CreateThread,
    .waitForSingleObject = &::WaitForSingleObject,
    .getModuleHandle = &::GetModuleHandleW,
    .getProcAddress = &::GetProcAddress,
    .cpuFeatures = &ReadCpuFeatures,
    .flushLinesOptimised = &FlushLinesOptimised,
    .flushLines = &FlushLines,
    .touchPages = &TouchPages,
    .followChain = &FollowChain,
    .virtualLock = &::VirtualLock,
    .getProcessWorkingSetSize = &::GetProcessWorkingSetSize,
    .setProcessWorkingSetSize = &::SetProcessWorkingSetSize,
};

const Platform* g_current = &kSystem;

}  // namespace

const Platform& SystemPlatform() { return kSystem; }

const Platform& CurrentPlatform() { return *g_current; }

PlatformScope::PlatformScope(const Platform& replacement) : table_(replacement), saved_(g_current) {
  g_current = &table_;
}

PlatformScope::~PlatformScope() { g_current = saved_; }

}  // namespace memprobe
