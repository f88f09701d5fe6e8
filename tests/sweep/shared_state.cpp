#include "shared_state.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "cpuplace.h"
#include "win_declarations.h"
#include "library.h"
#include "memprobe.h"
#include "resources.h"
#include "scoped_handle.h"

namespace sweep {
namespace {

std::size_t raced = 0;  // different values the first racing round saw

// Starts `threads` threads that wait for one another, then each runs `body`
// with its number; returns when all have ended.
struct Starter {
  const std::function<void(int)>* body;
  std::atomic<int>* waiting;
  int number;
};

DWORD WINAPI StartTogether(void* context) {
  const auto* s = static_cast<const Starter*>(context);
  s->waiting->fetch_sub(1);
  while (s->waiting->load() > 0) SwitchToThread();
  (*s->body)(s->number);
  return 0;
}

// System threads, not the C++ library's: the pthread layer under std::thread
// keeps handles of its own that would blur the count.
void RunTogether(int threads, const std::function<void(int)>& body) {
  std::atomic<int> waiting{threads};
  std::vector<Starter> starters;
  for (int i = 0; i < threads; ++i) starters.push_back({&body, &waiting, i});
  std::vector<win::ScopedHandle> pool;
  for (Starter& s : starters) pool.emplace_back(CreateThread(nullptr, 0, StartTogether, &s, 0, nullptr));
  for (const win::ScopedHandle& t : pool) WaitForSingleObject(t.get(), INFINITE);
}

// Every thread's first call on a freshly loaded memprobe.dll, racing to
// calibrate. Racing first callers may each calibrate and get their own value
// (the cache takes no lock; the later store wins), but each value is a
// frequency, and once the race is over every thread sees one and the same,
// one of those the racers got.
std::string CalibrationCache(int threads, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    probe::Library dll(L"memprobe.dll");
    const auto frequency = dll.GetGuarded<decltype(TestGetTscFrequency)>("TestGetTscFrequency");
    std::mutex lock;
    std::set<double> racing, after;
    RunTogether(threads, [&](int) {
      const double f = frequency();
      std::lock_guard<std::mutex> hold(lock);
      racing.insert(f);
    });
    RunTogether(threads, [&](int) {
      const double f = frequency();
      std::lock_guard<std::mutex> hold(lock);
      after.insert(f);
    });
    const std::string tag = "round " + std::to_string(round) + ": ";
    if (*racing.begin() <= 0.0) return tag + "a racing first call got no frequency";
    if (after.size() != 1) return tag + std::to_string(after.size()) + " different frequencies after the race";
    if (racing.count(*after.begin()) == 0) return tag + "the cached frequency is none that a racer got";
    if (round == 0) raced = racing.size();
  }
  return "ok";
}

// Threads loading and unloading cpuplace.dll (which binds its entry points
// when it loads) while others query the CPU sets through it.
std::string EntryPointsAndCpuSets(int threads, int rounds) {
  probe::Library held(L"cpuplace.dll");
  const auto query = held.Get<decltype(OstrelQuerySystemCpuSets)>("OstrelQuerySystemCpuSets");
  const auto release = held.Get<decltype(OstrelFreeCpuSetInfoArray)>("OstrelFreeCpuSetInfoArray");
  CpuSetInfoArray* reference = query();
  if (reference == nullptr) return "the CPU sets cannot be read at all";
  const std::uint32_t count = reference->Count;
  std::vector<CpuSetInfo> expected(reference->Items, reference->Items + count);
  release(reference);

  std::atomic<int> differing{0}, failed{0};
  RunTogether(threads, [&](int i) {
    for (int r = 0; r < rounds; ++r) {
      if (i % 2 == 0) {
        probe::Library again(L"cpuplace.dll");
        again.Get<decltype(OstrelQuerySystemCpuSets)>("OstrelQuerySystemCpuSets");
        continue;
      }
      CpuSetInfoArray* a = query();
      if (a == nullptr) {
        ++failed;
        continue;
      }
      const bool same =
          a->Count == count &&
          std::equal(expected.begin(), expected.end(), a->Items, [](const CpuSetInfo& x, const CpuSetInfo& y) {
            return x.Id == y.Id && x.LogicalProcessorIndex == y.LogicalProcessorIndex &&
                   x.NumaNodeIndex == y.NumaNodeIndex && x.EfficiencyClass == y.EfficiencyClass;
          });
      if (!same) ++differing;
      release(a);
    }
  });
  if (failed || differing)
    return std::to_string(failed.load()) + " failed and " + std::to_string(differing.load()) + " differing lists";
  return "ok";
}

// Threads asking for the thread inventory of this process at once: the
// inventory's state (one process at a time, under a lock) and the string pool
// that interns the threads' descriptions are shared by all of them.
std::string InventoryAndStringPool(int threads, int rounds) {
  probe::Library dll(L"cpuplace.dll");
  const auto query = dll.Get<decltype(OstrelQueryProcessThreads)>("OstrelQueryProcessThreads");
  const auto release = dll.Get<decltype(OstrelFreeThreadInfoArray)>("OstrelFreeThreadInfoArray");
  const DWORD self = GetCurrentProcessId();
  SetThreadDescription(GetCurrentThread(), L"sweep main thread");
  std::atomic<int> missing{0}, unnamed{0};
  RunTogether(threads, [&](int) {
    for (int r = 0; r < rounds; ++r) {
      ThreadInfoArray* a = query(self);
      if (a == nullptr || a->Count == 0) {
        ++missing;
      } else {
        bool named = false;
        for (std::uint32_t i = 0; i < a->Count; ++i)
          named = named || (a->Threads[i].Description != nullptr &&
                            std::wstring(a->Threads[i].Description) == L"sweep main thread");
        if (!named) ++unnamed;
      }
      release(a);
    }
  });
  if (missing || unnamed)
    return std::to_string(missing.load()) + " calls without threads, " + std::to_string(unnamed.load()) +
           " without the main thread's description";
  return "ok";
}

// Exceptions leaving memprobe on many threads at once, two kinds side by
// side: each thread's exception state is its own (the DLL keeps it on one
// TLS slot, a copy per thread), so each caller gets the text of its own.
// They are read with the guard's frame handler alone, not thrown again here:
// this program's own runtime would set up per-thread state of its threads
// runtime on each of these threads, and blur the handle count.
std::string ExceptionsOnEveryThread(int threads, int rounds) {
  probe::Library dll(L"memprobe.dll");
  struct Calls {
    decltype(&MeasureLatency) latency;
    decltype(&MeasureGameSimStutter) stutter;
  } calls{dll.Get<decltype(MeasureLatency)>("MeasureLatency"),
          dll.Get<decltype(MeasureGameSimStutter)>("MeasureGameSimStutter")};
  std::atomic<int> wrong{0};
  RunTogether(threads, [&](int i) {
    for (int r = 0; r < rounds; ++r) {
      probe::RaisedRecord raised;
      const bool odd = i % 2 != 0;
      const bool threw = probe::CallWithMsvcHandler(
          odd ? +[](void* c) {
            double median = 0, p99 = 0, stutterPercent = 0;
            static_cast<Calls*>(c)->stutter(1, 10, -1, 50, -1, 1000, &median, &p99, &stutterPercent);
          }
              : +[](void* c) { static_cast<Calls*>(c)->latency(std::uint64_t{1} << 44, 1, -1, 1); },
          &calls, &raised);
      if (!threw || std::strcmp(raised.text, odd ? "vector too long" : "bad allocation") != 0) ++wrong;
    }
  });
  if (wrong) return std::to_string(wrong.load()) + " calls raised another exception than their own, or none";
  return "ok";
}

}  // namespace

std::vector<SharedStateResult> RunSharedStateChecks(int threads, int rounds) {
  std::vector<SharedStateResult> results;
  // Each check on its own count; threads just ended may hold a handle for a
  // moment, so a count above zero is taken again before it stands.
  auto run = [&](std::string what, const std::function<std::string()>& check, long long handlesAllowed) {
    const ResourceCounts before = CountResources();
    std::string outcome = check();
    ResourceCounts after = CountResources();
    for (int settle = 0;
         settle < 5 && handlesAllowed >= 0 && static_cast<long long>(Delta(before, after).handles) > handlesAllowed;
         ++settle) {
      Sleep(100);
      after = CountResources();
    }
    results.push_back(
        {std::move(what), outcome.rfind("ok", 0) == 0, std::move(outcome), Delta(before, after), handlesAllowed});
  };
  const std::string n = std::to_string(threads) + " threads x ";
  run(
      "memprobe calibration cache, first calls racing (" + n + std::to_string(rounds) + " fresh loads)",
      [&] {
        const std::string outcome = CalibrationCache(threads, rounds);
        return outcome + " (" + std::to_string(raced) + " different values among the first racers)";
      },
      rounds * memprobeHandlesPerLoad);
  run(
      "cpuplace loads binding entry points while CPU sets are queried (" + n + std::to_string(rounds * 10) + " calls)",
      [&] { return EntryPointsAndCpuSets(threads, rounds * 10); }, 0);
  run(
      "memprobe exceptions raised on every thread at once, two kinds (" + n + std::to_string(rounds) + " calls)",
      [&] { return ExceptionsOnEveryThread(threads, rounds); }, 0);
  // Judged since the pools stopped being local statics: sixteen threads
  // meeting at a local static's first-use guard waited in the threads
  // runtime, which left one handle (and some 480 heap bytes) after unload in
  // about one run of three.
  run(
      "cpuplace thread inventory and its string pool, this process from every thread (" + n +
          std::to_string(rounds * 10) + " calls)",
      [&] { return InventoryAndStringPool(threads, rounds * 10); }, 0);
  return results;
}

}  // namespace sweep
