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
  CpuidWords words{};
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) words.leaf1Ecx = ecx;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
    words.hasLeaf7 = true;
    words.leaf7Ebx = ebx;
  }
  if ((words.leaf1Ecx & bit_OSXSAVE) != 0) {
    std::uint32_t lo = 0, hi = 0;
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    words.xcr0 = (std::uint64_t{hi} << 32) | lo;
  }
  return DecodeCpuFeatures(words);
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

CpuFeatures DecodeCpuFeatures(const CpuidWords& words) {
  constexpr std::uint64_t kSseAndYmmState = 0x6;
  const bool ymmSaved = (words.leaf1Ecx & bit_OSXSAVE) != 0 && (words.xcr0 & kSseAndYmmState) == kSseAndYmmState;
  if (!words.hasLeaf7) return {false, false};
  return {ymmSaved && (words.leaf7Ebx & bit_AVX2) != 0, (words.leaf7Ebx & bit_CLFLUSHOPT) != 0};
}

const Platform& SystemPlatform() { return kSystem; }

const Platform& CurrentPlatform() { return *g_current; }

PlatformScope::PlatformScope(const Platform& replacement) : table_(replacement), saved_(g_current) {
  g_current = &table_;
}

PlatformScope::~PlatformScope() { g_current = saved_; }

}  // namespace memprobe
