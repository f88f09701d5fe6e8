#include "shared_state.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

#include "cpuplace.h"
#include "library.h"
#include "memprobe.h"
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

}  // namespace

std::vector<SharedStateResult> RunSharedStateChecks(int threads, int rounds) {
  std::vector<SharedStateResult> results;
  const std::string calibration = CalibrationCache(threads, rounds);
  results.push_back({"memprobe calibration cache, first calls racing (" + std::to_string(threads) + " threads x " +
                         std::to_string(rounds) + " fresh loads)",
                     calibration == "ok",
                     calibration + " (" + std::to_string(raced) + " different values among the first racers)"});
  const std::string binding = EntryPointsAndCpuSets(threads, rounds * 10);
  results.push_back({"cpuplace loads binding entry points while CPU sets are queried (" + std::to_string(threads) +
                         " threads x " + std::to_string(rounds * 10) + " calls)",
                     binding == "ok", binding});
  return results;
}

}  // namespace sweep
