// Per-call cost of each cpuplace export next to the raw platform calls it
// makes, in one process: the DLL loaded by name as the host loads it, the
// two sides timed in alternating blocks so drift hits both alike.
//   export_cost_bench [CALLS_PER_BLOCK] [BLOCKS]
// Prints one JSON object per line: {"export", "export_ns", "raw_ns"} (raw_ns
// null when the platform lacks the function and the export answers 120).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/alternating_blocks.h"
#include "cpuplace.h"
#include "win_declarations.h"
#include "library.h"
#include "scoped_handle.h"

namespace {

using bench::Clock;
using bench::Median;

// `afterBlock` runs untimed after each block of export calls.
void Report(const char* name, const std::function<void()>& exported, const std::function<void()>& raw, int calls,
            int blocks, const std::function<void()>& afterBlock = {}) {
  const bench::BlockMedians m = bench::TimeAlternatingBlocks(exported, raw, calls, blocks, afterBlock);
  if (raw) {
    std::printf("{\"export\": \"%s\", \"export_ns\": %.1f, \"raw_ns\": %.1f}\n", name, m.exportNs, m.rawNs);
  } else {
    std::printf("{\"export\": \"%s\", \"export_ns\": %.1f, \"raw_ns\": null}\n", name, m.exportNs);
  }
  std::fflush(stdout);
}

// The system-wide CPU-set read as the library does it: size, then read.
// The buffer is the caller's, so only the two calls are counted.
void RawReadCpuSets(std::vector<std::uint64_t>& buffer, HANDLE process) {
  ULONG length = 0, returned = 0;
  GetSystemCpuSetInformation(nullptr, 0, &length, process, 0);
  if (buffer.size() * 8 < length) buffer.resize(length / 8 + 1);
  GetSystemCpuSetInformation(reinterpret_cast<PSYSTEM_CPU_SET_INFORMATION>(buffer.data()), length, &returned, process,
                             0);
}

template <typename Function>
Function* Bound(const char* name) {
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  HMODULE kernelBase = GetModuleHandleW(L"KernelBase.dll");
  FARPROC p = GetProcAddress(kernel32, name);
  if (p == nullptr && kernelBase != nullptr) p = GetProcAddress(kernelBase, name);
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(p));
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int blocks = argc > 2 ? std::atoi(argv[2]) : 15;
  probe::Library dll(L"cpuplace.dll");

  const DWORD pid = GetCurrentProcessId();
  DWORD_PTR processMask = 0, systemMask = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask);

  // A parked thread to place, so the timing thread itself never moves.
  const win::ScopedHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  DWORD tid = 0;
  const win::ScopedHandle worker(CreateThread(
      nullptr, 0, [](void* e) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(e), INFINITE); }, stop.get(), 0,
      &tid));

  std::vector<std::uint64_t> buffer(64);
  const std::uint64_t firstSet = 1;
  std::uint64_t out[4] = {};

  // The records are freed after each timed block: freeing is a call of its own.
  auto* query = dll.Get<decltype(OstrelQuerySystemCpuSets)>("OstrelQuerySystemCpuSets");
  auto* freeArray = dll.Get<decltype(OstrelFreeCpuSetInfoArray)>("OstrelFreeCpuSetInfoArray");
  std::vector<CpuSetInfoArray*> results;
  results.reserve(static_cast<std::size_t>(calls) + 1);
  auto freeResults = [&] {
    for (CpuSetInfoArray* r : results) freeArray(r);
    results.clear();
  };
  Report(
      "OstrelQuerySystemCpuSets", [&] { results.push_back(query()); }, [&] { RawReadCpuSets(buffer, nullptr); }, calls,
      blocks, freeResults);
  {
    std::vector<double> ns;
    for (int b = 0; b < blocks; ++b) {
      for (int i = 0; i < calls; ++i) results.push_back(query());
      const auto t0 = Clock::now();
      freeResults();
      ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / calls);
    }
    std::printf("{\"export\": \"OstrelFreeCpuSetInfoArray\", \"export_ns\": %.1f, \"raw_ns\": null}\n", Median(ns));
  }

  auto* setProcess = dll.Get<decltype(OstrelSetProcessAffinityMaskByMask)>("OstrelSetProcessAffinityMaskByMask");
  Report(
      "OstrelSetProcessAffinityMaskByMask", [&] { setProcess(pid, processMask); },
      [&] {
        const win::ScopedHandle h(OpenProcess(0x1200, FALSE, pid));
        DWORD_PTR p = 0, s = 0;
        GetProcessAffinityMask(h.get(), &p, &s);
        SetProcessAffinityMask(h.get(), processMask & s);
      },
      calls, blocks);

  auto* setThread = dll.Get<decltype(OstrelSetThreadAffinityMaskByMask)>("OstrelSetThreadAffinityMaskByMask");
  std::uint64_t previous = 0;
  Report(
      "OstrelSetThreadAffinityMaskByMask", [&] { setThread(tid, processMask, &previous); },
      [&] {
        const win::ScopedHandle h(OpenThread(0x0820, FALSE, tid));
        previous = SetThreadAffinityMask(h.get(), processMask);
      },
      calls, blocks);

  auto* getProcess = dll.Get<decltype(OstrelGetProcessAffinityMask)>("OstrelGetProcessAffinityMask");
  Report(
      "OstrelGetProcessAffinityMask", [&] { getProcess(pid, &out[0], &out[1]); },
      [&] {
        const win::ScopedHandle h(OpenProcess(0x1000, FALSE, pid));
        DWORD_PTR p = 0, s = 0;
        GetProcessAffinityMask(h.get(), &p, &s);
        out[0] = p;
        out[1] = s;
      },
      calls, blocks);

  auto* setIdeal = dll.Get<decltype(OstrelSetThreadIdealProcessorByMask)>("OstrelSetThreadIdealProcessorByMask");
  auto* rawSetIdeal = Bound<decltype(SetThreadIdealProcessorEx)>("SetThreadIdealProcessorEx");
  Report("OstrelSetThreadIdealProcessorByMask", [&] { setIdeal(tid, 1); },
         rawSetIdeal == nullptr ? std::function<void()>{}
                                : [&] {
                                    const win::ScopedHandle h(OpenThread(0x0420, FALSE, tid));
                                    PROCESSOR_NUMBER n{0, 0, 0};
                                    rawSetIdeal(h.get(), &n, nullptr);
                                  },
         calls, blocks);

  auto* setDefaults = dll.Get<decltype(OstrelSetProcessDefaultCpuSetsByMask)>("OstrelSetProcessDefaultCpuSetsByMask");
  auto* rawSetDefaults = Bound<decltype(SetProcessDefaultCpuSets)>("SetProcessDefaultCpuSets");
  Report("OstrelSetProcessDefaultCpuSetsByMask", [&] { setDefaults(pid, &firstSet, 1); },
         rawSetDefaults == nullptr ? std::function<void()>{}
                                   : [&] {
                                       const win::ScopedHandle h(OpenProcess(0x3000, FALSE, pid));
                                       RawReadCpuSets(buffer, nullptr);  // the topology
                                       RawReadCpuSets(buffer, h.get());        // the allocation check
                                       const ULONG id = 0x100;
                                       rawSetDefaults(h.get(), &id, 1);
                                     },
         calls, blocks);

  auto* getDefaults = dll.Get<decltype(OstrelGetProcessDefaultCpuSetsMask)>("OstrelGetProcessDefaultCpuSetsMask");
  auto* rawGetDefaults = Bound<decltype(GetProcessDefaultCpuSets)>("GetProcessDefaultCpuSets");
  Report("OstrelGetProcessDefaultCpuSetsMask", [&] { getDefaults(pid, out, 4); },
         rawGetDefaults == nullptr ? std::function<void()>{}
                                   : [&] {
                                       const win::ScopedHandle h(OpenProcess(0x1000, FALSE, pid));
                                       ULONG ids[64], required = 0;
                                       if (!rawGetDefaults(h.get(), nullptr, 0, &required) && required <= 64) {
                                         rawGetDefaults(h.get(), ids, required, &required);
                                         RawReadCpuSets(buffer, nullptr);
                                       }
                                     },
         calls, blocks);

  auto* setSelected = dll.Get<decltype(OstrelSetThreadSelectedCpuSetsByMask)>("OstrelSetThreadSelectedCpuSetsByMask");
  auto* rawSetSelected = Bound<decltype(SetThreadSelectedCpuSets)>("SetThreadSelectedCpuSets");
  Report("OstrelSetThreadSelectedCpuSetsByMask", [&] { setSelected(tid, &firstSet, 1); },
         rawSetSelected == nullptr ? std::function<void()>{}
                                   : [&] {
                                       const win::ScopedHandle h(OpenThread(0x0C00, FALSE, tid));
                                       RawReadCpuSets(buffer, nullptr);
                                       const ULONG id = 0x100;
                                       rawSetSelected(h.get(), &id, 1);
                                     },
         calls, blocks);

  auto* getSelected = dll.Get<decltype(OstrelGetThreadSelectedCpuSetsMask)>("OstrelGetThreadSelectedCpuSetsMask");
  auto* rawGetSelected = Bound<decltype(GetThreadSelectedCpuSets)>("GetThreadSelectedCpuSets");
  Report("OstrelGetThreadSelectedCpuSetsMask", [&] { getSelected(tid, out, 4); },
         rawGetSelected == nullptr ? std::function<void()>{}
                                   : [&] {
                                       const win::ScopedHandle h(OpenThread(0x0800, FALSE, tid));
                                       ULONG ids[64], required = 0;
                                       rawGetSelected(h.get(), nullptr, 0, &required);
                                       if (required > 0 && required <= 64) {
                                         rawGetSelected(h.get(), ids, required, &required);
                                         RawReadCpuSets(buffer, nullptr);
                                       }
                                     },
         calls, blocks);

  SetEvent(stop.get());
  WaitForSingleObject(worker.get(), INFINITE);
  return 0;
}
