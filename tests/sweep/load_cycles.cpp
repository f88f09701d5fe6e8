#include "load_cycles.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cpuplace.h"
#include "win_declarations.h"  // SetThreadDescription, which the MinGW headers lack
#include "library.h"
#include "memprobe.h"
#include "scoped_handle.h"

namespace sweep {
namespace {

using Calls = std::function<void(const probe::Library&)>;

// A thread of the host that lives across every cycle and runs one task at a
// time for the caller: what a DLL sets up for it is not given back at its end
// (it has none before the unload), so only the unload can release it.
class HostThread {
 public:
  HostThread()
      : go_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        done_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
        thread_(CreateThread(nullptr, 0, Loop, this, 0, nullptr)) {}
  ~HostThread() {
    task_ = nullptr;
    SetEvent(go_.get());
    WaitForSingleObject(thread_.get(), INFINITE);
  }
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;

  void Run(const std::function<void()>& task) {
    task_ = &task;
    SetEvent(go_.get());
    WaitForSingleObject(done_.get(), INFINITE);
  }

 private:
  static DWORD WINAPI Loop(void* self) {
    auto* h = static_cast<HostThread*>(self);
    for (;;) {
      WaitForSingleObject(h->go_.get(), INFINITE);
      if (h->task_ == nullptr) return 0;
      (*h->task_)();
      SetEvent(h->done_.get());
    }
  }

  win::ScopedHandle go_, done_, thread_;
  const std::function<void()>* task_ = nullptr;
};

// Runs `task` on a thread started for it, which ends before this returns:
// a thread that comes and goes while the DLL is loaded.
void OnNewThread(const std::function<void()>& task) {
  win::ScopedHandle thread(CreateThread(
      nullptr, 0, [](void* t) -> DWORD { return (*static_cast<const std::function<void()>*>(t))(), 0; },
      const_cast<std::function<void()>*>(&task), 0, nullptr));
  WaitForSingleObject(thread.get(), INFINITE);
}

// Calls that raise through the guard: the outcome is not what is looked at.
void Quietly(const std::function<void()>& call) {
  try {
    call();
  } catch (...) {
  }
}

struct CycleResult {
  ResourceCounts delta;
  double msPerCycle = 0;
};

// `cycles` rounds of load, `calls`, unload, after two rounds that are not
// counted (the first load of a DLL sets up system state that stays). With
// `keptLoaded` the DLL is loaded once, before the rounds, and unloaded after
// the count, and each round runs `calls` on a thread started for it that ends
// before the next, as a host's thread pool that recycles its threads does.
CycleResult Cycles(const wchar_t* dll, int cycles, const Calls& calls, bool keptLoaded = false) {
  std::optional<probe::Library> kept;
  if (keptLoaded) kept.emplace(dll);
  auto cycle = [&] {
    if (kept) return OnNewThread([&] { calls(*kept); });
    probe::Library library(dll);
    if (calls) calls(library);
  };
  cycle();
  cycle();
  const ResourceCounts before = CountResources();
  const ULONGLONG start = GetTickCount64();
  for (int i = 0; i < cycles; ++i) cycle();
  CycleResult r;
  r.msPerCycle = static_cast<double>(GetTickCount64() - start) / cycles;
  r.delta = Delta(before, CountResources());
  return r;
}

std::string PerCycle(const ResourceCounts& d, int cycles) {
  char text[200];
  std::snprintf(text, sizeof text,
                "handles %+lld, TLS slots %+lld, threads %+lld, heap %+lld bytes (%.3g a cycle), unloads that gave up "
                "%+lld",
                static_cast<long long>(d.handles), static_cast<long long>(d.tlsSlots),
                static_cast<long long>(d.threads), static_cast<long long>(d.heapBytes),
                static_cast<double>(d.heapBytes) / cycles, static_cast<long long>(d.unloadsGaveUp));
  return text;
}

// Each counter must move by one a cycle when a cycle leaks one of its kind on
// purpose, and the heap by at least the byte a cycle leaks; what was leaked is
// given back afterwards. An unload that gives up is staged by a DLL runtime
// whose lock is held when it unloads.
int CheckLeaksShow(int cycles) {
  struct Leak {
    const char* what;
    const wchar_t* dll;
    const char* exportName;
    std::int64_t ResourceCounts::*counter;  // null: threads (a size_t)
    std::function<void(std::uintptr_t)> giveBack;
  };
  std::vector<std::uintptr_t> left;
  const std::vector<Leak> leaks = {
      {"a handle", L"sweep_leaky.dll", "LeakHandle", nullptr,
       [](std::uintptr_t h) { CloseHandle(reinterpret_cast<HANDLE>(h)); }},
      {"a TLS slot", L"sweep_leaky.dll", "LeakTlsSlot", &ResourceCounts::tlsSlots,
       [](std::uintptr_t slot) { TlsFree(static_cast<DWORD>(slot)); }},
      {"a thread", L"sweep_leaky.dll", "LeakThread", nullptr,
       [](std::uintptr_t id) {
         win::ScopedHandle t(OpenThread(THREAD_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(id)));
         TerminateThread(t.get(), 0);
         WaitForSingleObject(t.get(), INFINITE);
       }},
      {"a heap byte", L"sweep_leaky.dll", "LeakHeapByte", &ResourceCounts::heapBytes,
       [](std::uintptr_t block) { HeapFree(GetProcessHeap(), 0, reinterpret_cast<void*>(block)); }},
      {"an unload that gave up", L"sweep_stalled_unload.dll", "HoldCopiesLock", &ResourceCounts::unloadsGaveUp,
       [](std::uintptr_t) {}},
  };
  int failures = 0;
  for (const Leak& leak : leaks) {
    left.clear();
    left.reserve(static_cast<std::size_t>(cycles) + 2);
    const CycleResult r = Cycles(leak.dll, cycles, [&](const probe::Library& dll) {
      left.push_back(dll.Get<std::uintptr_t()>(leak.exportName)());
    });
    long long moved = 0;
    const std::string name = leak.exportName;
    if (name == "LeakHandle") moved = static_cast<long long>(r.delta.handles);
    if (name == "LeakThread") moved = static_cast<long long>(r.delta.threads);
    if (leak.counter != nullptr) moved = r.delta.*leak.counter;
    const bool heap = leak.counter == &ResourceCounts::heapBytes;
    const bool ok = heap ? moved >= cycles : moved == cycles;
    std::printf("load cycles, leak check: %d cycles leaking %s each: %s: %s\n", cycles, leak.what,
                PerCycle(r.delta, cycles).c_str(), ok ? "ok" : "FAILED: its counter did not move by one a cycle");
    failures += !ok;
    for (std::uintptr_t thing : left) leak.giveBack(thing);
  }
  return failures;
}

// memprobe's exports that return at once (no scope, no calibration): the
// cache totals, the free export, the ping-pong matrix's early return.
void MemprobeQuick(const probe::Library& m) {
  std::int32_t l1 = 0, l2 = 0, l3 = 0;
  m.GetGuarded<decltype(GetProcessorCacheInfo)>("GetProcessorCacheInfo")(&l1, &l2, &l3);
  m.GetGuarded<decltype(FreeMatricesLatency)>("FreeMatricesLatency")(nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                     nullptr);
  double* matrix = nullptr;
  std::int32_t cores = 0;
  m.GetGuarded<decltype(RunPingPongLatency)>("RunPingPongLatency")(0, 1, nullptr, &matrix, &matrix, &matrix, &matrix,
                                                                   &matrix, &cores);
}

// Exceptions through the barrier, each entering the C++ runtime's per-thread
// exception state on the calling thread: a bad allocation, and a text the DLL
// keeps ("vector too long").
void RaiseBadAllocation(const probe::Library& m) {
  Quietly([&] { m.GetGuarded<decltype(MeasureLatency)>("MeasureLatency")(std::uint64_t{1} << 44, 1, -1, 1); });
}
void RaiseVectorTooLong(const probe::Library& m) {
  double median = 0, p99 = 0, stutter = 0;
  Quietly([&] {
    m.GetGuarded<decltype(MeasureGameSimStutter)>("MeasureGameSimStutter")(1, 10, -1, 50, -1, 1000, &median, &p99,
                                                                           &stutter);
  });
}

// One call of each kind: the calibration cache, a measurement, exceptions
// through the barrier (bad allocation; a text the DLL keeps, on a host
// thread that outlives the unload; and on a thread that ends before it),
// worker threads, matrices allocated for the caller and freed, a failure
// line on standard error.
void MemprobeAll(const probe::Library& m, HostThread& host) {
  m.GetGuarded<decltype(TestGetTscFrequency)>("TestGetTscFrequency")();
  m.GetGuarded<decltype(MeasureLatency)>("MeasureLatency")(1, 1, -1, 1);
  RaiseBadAllocation(m);
  host.Run([&] { RaiseVectorTooLong(m); });
  OnNewThread([&] { RaiseBadAllocation(m); });
  double median = 0, p95 = 0, p99 = 0;
  m.GetGuarded<decltype(MeasureCrossCcdPingPong)>("MeasureCrossCcdPingPong")(1, -1, -1, 4, &median, &p95, &p99);
  double* matrices[6] = {};
  std::int32_t cores = 0;
  m.GetGuarded<decltype(RunPingPongLatency)>("RunPingPongLatency")(0, 0, &matrices[0], &matrices[1], &matrices[2],
                                                                   &matrices[3], &matrices[4], &matrices[5], &cores);
  m.GetGuarded<decltype(FreeMatricesLatency)>("FreeMatricesLatency")(matrices[0], matrices[1], matrices[2], matrices[3],
                                                                     matrices[4], matrices[5]);
  std::int32_t l1 = 0, l3 = 0;
  m.GetGuarded<decltype(GetProcessorCacheInfo)>("GetProcessorCacheInfo")(&l1, nullptr, &l3);
}

// One call of each cpuplace export kind that keeps state or hands out
// records: the CPU sets, the thread inventory (its handle cache and
// description pool, from this thread and from the host thread), the usage
// sampler (its state and process-name pool), the power-plan binding (a
// module reference), the conflict reports, a rejected status call.
void CpuplaceAll(const probe::Library& c, HostThread& host) {
  const DWORD self = GetCurrentProcessId();
  c.Get<decltype(OstrelFreeCpuSetInfoArray)>("OstrelFreeCpuSetInfoArray")(
      c.Get<decltype(OstrelQuerySystemCpuSets)>("OstrelQuerySystemCpuSets")());
  const auto threads = c.Get<decltype(OstrelQueryProcessThreads)>("OstrelQueryProcessThreads");
  const auto freeThreads = c.Get<decltype(OstrelFreeThreadInfoArray)>("OstrelFreeThreadInfoArray");
  freeThreads(threads(self));
  const std::function<void()> inventory = [&] { freeThreads(threads(self)); };
  host.Run(inventory);
  c.Get<decltype(Init)>("Init")(0.0);
  c.Get<decltype(FreeUsageExAll)>("FreeUsageExAll")(c.Get<decltype(GetUsageExAll)>("GetUsageExAll")());
  c.Get<decltype(OstrelSetHighPerformancePowerPlan)>("OstrelSetHighPerformancePowerPlan")();
  c.Get<decltype(OstrelFreeCpuSetConflictInfoArray)>("OstrelFreeCpuSetConflictInfoArray")(
      c.Get<decltype(OstrelQueryCpuSetConflictsByMask)>("OstrelQueryCpuSetConflictsByMask")(self, 1));
  c.Get<decltype(OstrelFreeAffinityConflictReport)>("OstrelFreeAffinityConflictReport")(
      c.Get<decltype(OstrelCheckAffinityConflicts)>("OstrelCheckAffinityConflicts")(self));
  c.Get<decltype(OstrelSetProcessAffinityMaskByMask)>("OstrelSetProcessAffinityMaskByMask")(0, 1);
}

}  // namespace

int RunLoadCycles(const CycleCounts& counts, long long& perLoadHandles) {
  const bool powrprofBefore = GetModuleHandleW(L"powrprof.dll") != nullptr;
  SetThreadDescription(GetCurrentThread(), L"sweep main thread");
  HostThread host;
  host.Run([] { SetThreadDescription(GetCurrentThread(), L"sweep host thread"); });

  int failures = CheckLeaksShow(counts.leakCheck);
  struct Kind {
    const wchar_t* dll;
    const char* what;
    int cycles;
    Calls calls;
    bool keptLoaded = false;  // one load; each cycle a short thread that calls and ends
  };
  const std::vector<Kind> kinds = {
      {L"memprobe.dll", "nothing called", counts.loadOnly, nullptr},
      {L"memprobe.dll", "the exports that return at once", counts.quickCalls, MemprobeQuick},
      {L"memprobe.dll", "one call of every kind", counts.memprobeAll,
       [&](const probe::Library& m) { MemprobeAll(m, host); }},
      // What a thread that ends leaves while the DLL stays loaded: its copies
      // of thread-local data must go with it, not wait for the unload.
      {L"memprobe.dll", "kept loaded, an exception through the barrier on threads that end", counts.threadsWhileLoaded,
       RaiseBadAllocation, true},
      {L"cpuplace.dll", "nothing called", counts.loadOnly, nullptr},
      {L"cpuplace.dll", "one call of every kind", counts.quickCalls,
       [&](const probe::Library& c) { CpuplaceAll(c, host); }},
      {L"cpuplace.dll", "kept loaded, one call of every kind on threads that end", counts.threadsWhileLoaded,
       [&](const probe::Library& c) { CpuplaceAll(c, host); }, true},
  };
  for (const Kind& k : kinds) {
    const CycleResult r = Cycles(k.dll, k.cycles, k.calls, k.keptLoaded);
    const ResourceCounts& d = r.delta;
    // Less than one heap byte a cycle: a leak of one byte each time shows.
    const bool ok = d.handles == 0 && d.tlsSlots == 0 && d.threads == 0 && std::llabs(d.heapBytes) < k.cycles &&
                    d.unloadsGaveUp == 0;
    if (k.calls == nullptr && std::wstring(k.dll) == L"memprobe.dll")
      perLoadHandles = static_cast<long long>(d.handles) / k.cycles;
    std::printf("load cycles, %ls, %s: %d cycles of %.2f ms: left %s: %s\n", k.dll, k.what, k.cycles, r.msPerCycle,
                PerCycle(d, k.cycles).c_str(), ok ? "ok" : "FAILED: a cycle leaves something behind");
    std::fflush(stdout);
    failures += !ok;
  }
  // Each load bound powrprof.dll afresh and each unload gave it back.
  if (!powrprofBefore && GetModuleHandleW(L"powrprof.dll") != nullptr) {
    std::printf("load cycles: FAILED: powrprof.dll stays loaded after cpuplace.dll was unloaded\n");
    ++failures;
  }
  return failures;
}

}  // namespace sweep
