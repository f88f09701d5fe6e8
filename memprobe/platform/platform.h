#pragma once
// Every system call memprobe makes, as one table of entry points. The library
// reads the table through CurrentPlatform(); a test puts a scripted machine in
// its place for as long as a PlatformScope lives, by copying SystemPlatform()
// and overwriting the entries it scripts.
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "memory/chain.h"

namespace memprobe {

// What the processor says it can do, from CPUID.
struct CpuFeatures {
  bool avx2;
  bool clflushopt;
};

// The words CPUID and XGETBV report that the features are read from.
struct CpuidWords {
  bool hasLeaf7;           // the processor reports leaf 7
  std::uint32_t leaf1Ecx;  // bit 27: OSXSAVE, the system has enabled XGETBV
  std::uint32_t leaf7Ebx;  // bit 5: AVX2; bit 23: CLFLUSHOPT
  std::uint64_t xcr0;      // read only with OSXSAVE; bits 1 and 2: SSE and YMM state saved
};

// AVX2 only where the processor has it and the system saves the 256-bit
// registers (OSXSAVE set, XCR0 bits 1 and 2 both set): without that the
// first ymm instruction faults. CLFLUSHOPT needs no system state.
CpuFeatures DecodeCpuFeatures(const CpuidWords& words);

// The forms of a counter read a timed loop asks for (timing/tsc.h): Open()
// lfence then rdtscp, Close() rdtscp then lfence, Bare() rdtscp alone,
// Plain() rdtsc.
enum class TscRead { kOpen, kClose, kBare, kPlain };

// Writes back and evicts every 64-byte line of [data, data + bytes).
using FlushLinesFn = void (*)(const void* data, std::size_t bytes);

using ProcessorInformationFn = BOOL(WINAPI*)(LOGICAL_PROCESSOR_RELATIONSHIP, PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX,
                                             PDWORD);

struct Platform {
  // Timing. readTsc null means the processor's own counter, read inline in the
  // timed loops (they take their hardware instantiation); a scripted counter
  // here makes them take their scripted one, so the production loops never
  // call through this table between their two reads.
  decltype(&::QueryPerformanceFrequency) queryPerformanceFrequency;
  decltype(&::QueryPerformanceCounter) queryPerformanceCounter;
  std::uint64_t (*readTsc)();
  // Null, or told the form of every read of a scripted readTsc just before it.
  void (*noteTscRead)(TscRead form);
  // The standard steady clock in nanoseconds from an arbitrary origin.
  std::int64_t (*steadyNowNs)();
  // Where GetTscFrequency keeps its one calibration for this machine.
  std::atomic<double>* tscFrequencyCache;

  // The "~MHz" registry fallback of the calibration.
  decltype(&::RegOpenKeyExW) regOpenKeyEx;
  decltype(&::RegQueryValueExW) regQueryValueEx;
  decltype(&::RegCloseKey) regCloseKey;

  // Placement and priority of threads.
  decltype(&::GetThreadPriority) getThreadPriority;
  decltype(&::SetThreadPriority) setThreadPriority;
  decltype(&::SetThreadAffinityMask) setThreadAffinityMask;
  decltype(&::GetThreadGroupAffinity) getThreadGroupAffinity;
  decltype(&::SetThreadGroupAffinity) setThreadGroupAffinity;
  decltype(&::SetThreadIdealProcessorEx) setThreadIdealProcessorEx;

  // Worker threads: start and join (handles are closed by win::ScopedHandle).
  decltype(&::CreateThread) createThread;
  decltype(&::WaitForSingleObject) waitForSingleObject;

  // Processor information: GetLogicalProcessorInformationEx is looked up by
  // name in the already loaded kernel32.dll on every query.
  decltype(&::GetModuleHandleW) getModuleHandle;
  decltype(&::GetProcAddress) getProcAddress;
  CpuFeatures (*cpuFeatures)();

  // The untimed memory work around the timed loops, here so a test can see
  // it happen: the cache-line flushes (clflushopt and a store fence; clflush
  // and a full fence), the page touch and the untimed walk of a chain. Each is
  // the kernel of the same name (bandwidth/stream_kernels.h,
  // latency/chain_walk.h, workloads/hop_timing.h).
  FlushLinesFn flushLinesOptimised;
  FlushLinesFn flushLines;
  void (*touchPages)(const ChainNode* nodes, std::uint64_t count);
  const ChainNode* (*followChain)(const ChainNode* p, std::uint64_t hops);

  // Memory lock and working set.
  decltype(&::VirtualLock) virtualLock;
  decltype(&::GetProcessWorkingSetSize) getProcessWorkingSetSize;
  decltype(&::SetProcessWorkingSetSize) setProcessWorkingSetSize;
};

// The flush of this processor: flushLinesOptimised where CPUID reports
// clflushopt, flushLines otherwise.
inline FlushLinesFn CacheLineFlush(const Platform& platform) {
  return platform.cpuFeatures().clflushopt ? platform.flushLinesOptimised : platform.flushLines;
}

// The real system: every entry is the function of the same name.
const Platform& SystemPlatform();

// The table in force: SystemPlatform() unless a PlatformScope replaced it.
const Platform& CurrentPlatform();

// Puts a copy of `replacement` in force until the scope ends, then the table
// that was in force before. For tests; scopes nest. Not for use while another
// thread is inside an export.
class PlatformScope {
 public:
  explicit PlatformScope(const Platform& replacement);
  ~PlatformScope();
  PlatformScope(const PlatformScope&) = delete;
  PlatformScope& operator=(const PlatformScope&) = delete;

 private:
  Platform table_;
  const Platform* saved_;
};

}  // namespace memprobe
