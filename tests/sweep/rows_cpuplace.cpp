// cpuplace's exports with bad inputs. Nothing may be thrown out of them, so
// they are called directly; an exception would end the sweep.
#include <climits>
#include <limits>
#include <cstdint>
#include <vector>

#include "cpuplace.h"
#include "rows.h"

namespace sweep {
namespace {

// The usage sampler's per-process entries: a few processes coming and going.
constexpr std::int64_t kSamplerSlack = 4096;

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};
constexpr std::uint64_t kJunk = 0x5A5A5A5A5A5A5A5Au;

// The words a getter left: "zero" when every word is 0, "junk" when it wrote
// none, otherwise "set".
std::string Words(const std::vector<std::uint64_t>& words) {
  bool zero = true, junk = true;
  for (std::uint64_t w : words) {
    zero = zero && w == 0;
    junk = junk && w == kJunk;
  }
  return words.empty() ? "no words" : zero ? "zero" : junk ? "junk" : "set";
}

struct Id {
  const char* name;
  DWORD value;
};

}  // namespace

std::vector<Row> CpuplaceRows(const Dlls& dlls, const Targets& t) {
  const auto& c = dlls.cpuplace;
  const auto query = c.Get<decltype(OstrelQuerySystemCpuSets)>("OstrelQuerySystemCpuSets");
  const auto freeCpuSets = c.Get<decltype(OstrelFreeCpuSetInfoArray)>("OstrelFreeCpuSetInfoArray");
  const auto setProcess = c.Get<decltype(OstrelSetProcessAffinityMaskByMask)>("OstrelSetProcessAffinityMaskByMask");
  const auto setThread = c.Get<decltype(OstrelSetThreadAffinityMaskByMask)>("OstrelSetThreadAffinityMaskByMask");
  const auto getProcess = c.Get<decltype(OstrelGetProcessAffinityMask)>("OstrelGetProcessAffinityMask");
  const auto setIdeal = c.Get<decltype(OstrelSetThreadIdealProcessorByMask)>("OstrelSetThreadIdealProcessorByMask");
  const auto setDefault = c.Get<decltype(OstrelSetProcessDefaultCpuSetsByMask)>("OstrelSetProcessDefaultCpuSetsByMask");
  const auto getDefault = c.Get<decltype(OstrelGetProcessDefaultCpuSetsMask)>("OstrelGetProcessDefaultCpuSetsMask");
  const auto setSelected =
      c.Get<decltype(OstrelSetThreadSelectedCpuSetsByMask)>("OstrelSetThreadSelectedCpuSetsByMask");
  const auto getSelected = c.Get<decltype(OstrelGetThreadSelectedCpuSetsMask)>("OstrelGetThreadSelectedCpuSetsMask");

  // A getter whose system function is missing returns 120 before anything
  // else, the caller's words untouched.
  const std::string processGetterFails = t.hasProcessDefaultCpuSets ? "87, words zero" : "120, words junk";
  const std::string threadGetterFails = t.hasThreadSelectedCpuSets ? "87, words zero" : "120, words junk";
  std::vector<Row> rows = {
      {"OstrelQuerySystemCpuSets", "(no arguments)",
       [=] {
         CpuSetInfoArray* a = query();
         std::string text = a == nullptr                          ? "null, last error " + Code(GetLastError())
                            : a->Count > 0 && a->Items != nullptr ? "record with CPU sets"
                                                                  : "empty record";
         freeCpuSets(a);
         return text;
       },
       "record with CPU sets"},
  };
  // Every free export takes null.
  for (const char* name :
       {"OstrelFreeCpuSetInfoArray", "OstrelFreeCpuSetConflictInfoArray", "OstrelFreeThreadInfoArray",
        "OstrelFreeAffinityConflictReport", "OstrelFreeResetAllMasksResult"}) {
    const auto release = c.Get<void(void*)>(name);
    rows.push_back({name, "null",
                    [=] {
                      release(nullptr);
                      return std::string("returns");
                    },
                    "returns"});
  }

  // IDs of no process or thread of this session: 0 (the idle process), 4 (the
  // system process: Wine has neither), the largest value, and a finished child.
  const Id badProcesses[] = {{"process 0", 0},
                             {"process 4", 4},
                             {"process 0xFFFFFFFF", 0xFFFFFFFF},
                             {"finished child process", t.finishedProcess}};
  const Id badThreads[] = {
      {"thread 0", 0}, {"thread 4", 4}, {"thread 0xFFFFFFFF", 0xFFFFFFFF}, {"finished child thread", t.finishedThread}};
  for (const Id& p : badProcesses) {
    const DWORD pid = p.value;
    rows.push_back({"OstrelSetProcessAffinityMaskByMask", std::string(p.name) + ", mask 1",
                    [=] { return Code(setProcess(pid, 1)); }, "87"});
    rows.push_back({"OstrelGetProcessAffinityMask", p.name,
                    [=] {
                      std::uint64_t process = kJunk, system = kJunk;
                      const std::uint32_t status = getProcess(pid, &process, &system);
                      return Code(status) + ", masks " + Words({process, system});
                    },
                    "87, masks zero"});
    rows.push_back({"OstrelSetProcessDefaultCpuSetsByMask", std::string(p.name) + ", all-ones word",
                    [=] {
                      const std::uint64_t w = kAllOnes;
                      return Code(setDefault(pid, &w, 1));
                    },
                    "87"});
    rows.push_back({"OstrelGetProcessDefaultCpuSetsMask", std::string(p.name) + ", one word",
                    [=] {
                      std::vector<std::uint64_t> w(1, kJunk);
                      const std::uint32_t status = getDefault(pid, w.data(), 1);
                      return Code(status) + ", words " + Words(w);
                    },
                    processGetterFails});
  }
  for (const Id& th : badThreads) {
    const DWORD tid = th.value;
    rows.push_back({"OstrelSetThreadAffinityMaskByMask", std::string(th.name) + ", mask 1",
                    [=] {
                      std::uint64_t previous = kJunk;
                      const std::uint32_t status = setThread(tid, 1, &previous);
                      return Code(status) + ", previous " + Words({previous});
                    },
                    "87, previous junk"});
    rows.push_back({"OstrelSetThreadIdealProcessorByMask", std::string(th.name) + ", mask 1",
                    [=] { return Code(setIdeal(tid, 1)); }, "87"});
    rows.push_back({"OstrelSetThreadSelectedCpuSetsByMask", std::string(th.name) + ", all-ones word",
                    [=] {
                      const std::uint64_t w = kAllOnes;
                      return Code(setSelected(tid, &w, 1));
                    },
                    "87"});
    rows.push_back({"OstrelGetThreadSelectedCpuSetsMask", std::string(th.name) + ", one word",
                    [=] {
                      std::vector<std::uint64_t> w(1, kJunk);
                      const std::uint32_t status = getSelected(tid, w.data(), 1);
                      return Code(status) + ", words " + Words(w);
                    },
                    threadGetterFails});
  }

  const DWORD self = t.ownProcess, me = t.ownThread;
  const std::uint64_t mask = t.processMask;
  const std::vector<Row> own = {
      // Both mean "every processor of the system" for the process.
      {"OstrelSetProcessAffinityMaskByMask", "own process, mask 0", [=] { return Code(setProcess(self, 0)); }, "0"},
      {"OstrelSetProcessAffinityMaskByMask", "own process, mask all ones",
       [=] { return Code(setProcess(self, kAllOnes)); }, "0"},
      {"OstrelGetProcessAffinityMask", "null process mask pointer",
       [=] {
         std::uint64_t system = kJunk;
         return Code(getProcess(self, nullptr, &system)) + ", system mask " + Words({system});
       },
       "87, system mask junk"},
      {"OstrelGetProcessAffinityMask", "null system mask pointer",
       [=] {
         std::uint64_t process = kJunk;
         return Code(getProcess(self, &process, nullptr)) + ", process mask " + Words({process});
       },
       "87, process mask junk"},
      {"OstrelGetProcessAffinityMask", "both pointers null", [=] { return Code(getProcess(self, nullptr, nullptr)); },
       "87"},
      {"OstrelSetThreadAffinityMaskByMask", "own thread, mask 0",
       [=] {
         std::uint64_t previous = kJunk;
         return Code(setThread(me, 0, &previous)) + ", previous " + Words({previous});
       },
       "87, previous junk"},
      {"OstrelSetThreadAffinityMaskByMask", "own thread, the process mask, null previous pointer",
       [=] { return Code(setThread(me, mask, nullptr)); }, "0"},
      {"OstrelSetThreadIdealProcessorByMask", "thread 0xFFFFFFFF, mask 0 (rejected before the thread is opened)",
       [=] { return Code(setIdeal(0xFFFFFFFF, 0)); }, "87"},
      {"OstrelSetThreadIdealProcessorByMask", "own thread, bits 0 and 63 (the lowest counts)",
       [=] { return Code(setIdeal(me, 1ull | 1ull << 63)); }, t.onWine ? "120" : "0"},
      {"OstrelSetProcessDefaultCpuSetsByMask", "own process, null words, count 1000",
       [=] { return Code(setDefault(self, nullptr, 1000)); }, "0"},
      {"OstrelSetProcessDefaultCpuSetsByMask", "own process, count 0",
       [=] {
         const std::uint64_t w = kAllOnes;
         return Code(setDefault(self, &w, 0));
       },
       "0"},
      {"OstrelSetProcessDefaultCpuSetsByMask", "own process, 1000 zero words",
       [=] {
         const std::vector<std::uint64_t> w(1000, 0);
         return Code(setDefault(self, w.data(), 1000));
       },
       "0"},
      {"OstrelSetProcessDefaultCpuSetsByMask", "own process, 1000 all-ones words",
       [=] {
         const std::vector<std::uint64_t> w(1000, kAllOnes);
         const std::uint32_t status = setDefault(self, w.data(), 1000);
         setDefault(self, nullptr, 0);
         return Code(status);
       },
       "0"},
      {"OstrelSetProcessDefaultCpuSetsByMask", "own process, only bits beyond the CPU sets",
       [=] {
         std::vector<std::uint64_t> w(1000, 0);
         w[999] = kAllOnes;
         return Code(setDefault(self, w.data(), 1000));
       },
       "87"},
      {"OstrelGetProcessDefaultCpuSetsMask", "null words", [=] { return Code(getDefault(self, nullptr, 1)); },
       t.hasProcessDefaultCpuSets ? "87" : "120"},
      {"OstrelGetProcessDefaultCpuSetsMask", "count 0",
       [=] {
         std::vector<std::uint64_t> w(1, kJunk);
         return Code(getDefault(self, w.data(), 0)) + ", words " + Words(w);
       },
       t.hasProcessDefaultCpuSets ? "87, words junk" : "120, words junk"},
      {"OstrelGetProcessDefaultCpuSetsMask", "own process, 1000 words",
       [=] {
         std::vector<std::uint64_t> w(1000, kJunk);
         return Code(getDefault(self, w.data(), 1000)) + ", words " + Words(w);
       },
       t.hasProcessDefaultCpuSets ? "0, words zero" : "120, words junk"},
      {"OstrelSetThreadSelectedCpuSetsByMask", "own thread, null words, count 1000",
       [=] { return Code(setSelected(me, nullptr, 1000)); }, "0"},
      {"OstrelSetThreadSelectedCpuSetsByMask", "own thread, 1000 all-ones words",
       [=] {
         const std::vector<std::uint64_t> w(1000, kAllOnes);
         const std::uint32_t status = setSelected(me, w.data(), 1000);
         setSelected(me, nullptr, 0);
         return Code(status);
       },
       "0"},
      {"OstrelSetThreadSelectedCpuSetsByMask", "own thread, only bits beyond the CPU sets (selection cleared)",
       [=] {
         std::vector<std::uint64_t> w(1000, 0);
         w[999] = kAllOnes;
         return Code(setSelected(me, w.data(), 1000));
       },
       "0"},
      {"OstrelGetThreadSelectedCpuSetsMask", "null words", [=] { return Code(getSelected(me, nullptr, 1)); },
       t.hasThreadSelectedCpuSets ? "87" : "120"},
      {"OstrelGetThreadSelectedCpuSetsMask", "count 0",
       [=] {
         std::vector<std::uint64_t> w(1, kJunk);
         return Code(getSelected(me, w.data(), 0)) + ", words " + Words(w);
       },
       t.hasThreadSelectedCpuSets ? "87, words junk" : "120, words junk"},
      {"OstrelGetThreadSelectedCpuSetsMask", "own thread, 1000 words",
       [=] {
         std::vector<std::uint64_t> w(1000, kJunk);
         return Code(getSelected(me, w.data(), 1000)) + ", words " + Words(w);
       },
       t.hasThreadSelectedCpuSets ? "0, words zero" : "120, words junk"},
  };
  rows.insert(rows.end(), own.begin(), own.end());

  // Priority, power, conflicts, bulk operations, inventory and usage.
  const auto setPriority = c.Get<decltype(OstrelSetProcessAndThreadsPriority)>("OstrelSetProcessAndThreadsPriority");
  const auto processThrottling = c.Get<decltype(OstrelSetProcessPowerThrottling)>("OstrelSetProcessPowerThrottling");
  const auto threadThrottling = c.Get<decltype(OstrelSetThreadPowerThrottling)>("OstrelSetThreadPowerThrottling");
  const auto powerPlan = c.Get<decltype(OstrelSetHighPerformancePowerPlan)>("OstrelSetHighPerformancePowerPlan");
  const auto queryConflicts = c.Get<decltype(OstrelQueryCpuSetConflictsByMask)>("OstrelQueryCpuSetConflictsByMask");
  const auto freeConflicts = c.Get<decltype(OstrelFreeCpuSetConflictInfoArray)>("OstrelFreeCpuSetConflictInfoArray");
  const auto checkConflicts = c.Get<decltype(OstrelCheckAffinityConflicts)>("OstrelCheckAffinityConflicts");
  const auto freeReport = c.Get<decltype(OstrelFreeAffinityConflictReport)>("OstrelFreeAffinityConflictReport");
  const auto resetAll = c.Get<decltype(OstrelResetAllAffinityMasks)>("OstrelResetAllAffinityMasks");
  const auto freeReset = c.Get<decltype(OstrelFreeResetAllMasksResult)>("OstrelFreeResetAllMasksResult");
  const auto bindAll = c.Get<decltype(OstrelBindAllThreadsToCpuSet)>("OstrelBindAllThreadsToCpuSet");
  const auto queryThreads = c.Get<decltype(OstrelQueryProcessThreads)>("OstrelQueryProcessThreads");
  const auto freeThreads = c.Get<decltype(OstrelFreeThreadInfoArray)>("OstrelFreeThreadInfoArray");
  const auto init = c.Get<decltype(Init)>("Init");
  const auto usage = c.Get<decltype(GetUsageExAll)>("GetUsageExAll");
  const auto freeUsage = c.Get<decltype(FreeUsageExAll)>("FreeUsageExAll");

  for (const Id& p : badProcesses) {
    const DWORD pid = p.value;
    rows.push_back({"OstrelSetProcessAndThreadsPriority", std::string(p.name) + ", level 2",
                    [=] { return Code(setPriority(pid, 2)); }, "87"});
    rows.push_back({"OstrelSetProcessPowerThrottling", std::string(p.name) + ", masks all ones",
                    [=] { return Code(processThrottling(pid, 0xFFFFFFFF, 0xFFFFFFFF)); }, "87"});
    rows.push_back({"OstrelQueryCpuSetConflictsByMask", std::string(p.name) + ", mask all ones",
                    [=] {
                      CpuSetConflictInfoArray* a = queryConflicts(pid, kAllOnes);
                      const std::string text = a == nullptr ? "null, last error " + Code(GetLastError()) : "record";
                      freeConflicts(a);
                      return text;
                    },
                    "null, last error 87"});
    rows.push_back({"OstrelCheckAffinityConflicts", p.name,
                    [=] {
                      AffinityConflictReport* r = checkConflicts(pid);
                      const std::string text = r == nullptr ? "null, last error " + Code(GetLastError()) : "record";
                      freeReport(r);
                      return text;
                    },
                    "null, last error 87"});
    rows.push_back({"OstrelResetAllAffinityMasks", p.name,
                    [=] {
                      ResetAllMasksResult* r = resetAll(pid);
                      const std::string text = r == nullptr ? "null, last error " + Code(GetLastError())
                                                            : "record: last error " + Code(r->LastError) +
                                                                  ", threads " + std::to_string(r->ThreadCount) +
                                                                  ", failures " + std::to_string(r->FailureCount);
                      freeReset(r);
                      return text;
                    },
                    "record: last error 87, threads 0, failures 0"});
    // No threads of that process in the snapshot: nothing to bind, 0.
    rows.push_back({"OstrelBindAllThreadsToCpuSet", std::string(p.name) + ", mask all ones",
                    [=] { return Code(bindAll(pid, kAllOnes)); }, "0"});
    rows.push_back({"OstrelQueryProcessThreads", p.name,
                    [=] {
                      ThreadInfoArray* a = queryThreads(pid);
                      const std::string text = a == nullptr ? "null, last error " + Code(GetLastError())
                                                            : "record: status " + Code(a->Status) + ", " +
                                                                  std::to_string(a->Count) + " threads";
                      freeThreads(a);
                      return text;
                    },
                    "record: status 1168, 0 threads"});
  }
  for (const Id& th : badThreads) {
    const DWORD tid = th.value;
    rows.push_back({"OstrelSetThreadPowerThrottling", std::string(th.name) + ", masks all ones",
                    [=] { return Code(threadThrottling(tid, 0xFFFFFFFF, 0xFFFFFFFF)); }, "87"});
  }
  const std::vector<Row> later = {
      {"OstrelSetProcessAndThreadsPriority", "own process, level 6", [=] { return Code(setPriority(self, 6)); }, "87"},
      {"OstrelSetProcessAndThreadsPriority", "own process, level 0xFFFFFFFF",
       [=] { return Code(setPriority(self, 0xFFFFFFFF)); }, "87"},
      {"OstrelSetProcessAndThreadsPriority", "own process, level 2 (normal)",
       [=] { return Code(setPriority(self, 2)); }, "0"},
      {"OstrelSetProcessPowerThrottling", "own process, masks 0", [=] { return Code(processThrottling(self, 0, 0)); },
       t.onWine ? "1" : "0"},
      {"OstrelSetThreadPowerThrottling", "own thread, masks 0", [=] { return Code(threadThrottling(me, 0, 0)); }, "0"},
      {"OstrelSetHighPerformancePowerPlan", "(no arguments)", [=] { return Code(powerPlan()); }, "0"},
      {"OstrelQueryCpuSetConflictsByMask", "own process, mask 0 (all)",
       [=] {
         CpuSetConflictInfoArray* a = queryConflicts(self, 0);
         const std::string text = a == nullptr ? "null, last error " + Code(GetLastError()) : "record";
         freeConflicts(a);
         return text;
       },
       "record"},
      {"OstrelCheckAffinityConflicts", "own process",
       [=] {
         AffinityConflictReport* r = checkConflicts(self);
         const std::string text = r == nullptr ? "null, last error " + Code(GetLastError()) : "record";
         freeReport(r);
         return text;
       },
       "record"},
      {"OstrelBindAllThreadsToCpuSet", "own process, mask 0 (selections cleared)",
       [=] { return Code(bindAll(self, 0)); }, "0"},
      // Real threads: the export opens every thread of this program (the
      // other rows name no process, so no thread is opened) and must close
      // each one it opened.
      {"OstrelResetAllAffinityMasks", "own process (every thread opened)",
       [=] {
         ResetAllMasksResult* r = resetAll(self);
         const std::string text = r == nullptr ? "null, last error " + Code(GetLastError())
                                               : "record: last error " + Code(r->LastError) +
                                                     (r->ThreadCount > 0 ? ", threads" : ", no thread") +
                                                     ", failures " + std::to_string(r->FailureCount);
         freeReset(r);
         return text;
       },
       "record: last error 0, threads, failures 0"},
      {"OstrelQueryProcessThreads", "own process",
       [=] {
         ThreadInfoArray* a = queryThreads(self);
         const std::string text = a == nullptr
                                      ? "null, last error " + Code(GetLastError())
                                      : "record: status " + Code(a->Status) + (a->Count > 0 ? ", threads" : ", none");
         freeThreads(a);
         return text;
       },
       // Wine's GetThreadIdealProcessorEx fails with 1: the last failed per-thread query.
       t.onWine ? "record: status 1, threads" : "record: status 0, threads"},
      {"Init", "threshold -1", [=] { return Code(init(-1.0)); }, "0", 1000, kSamplerSlack},
      {"Init", "threshold NaN", [=] { return Code(init(std::numeric_limits<double>::quiet_NaN())); }, "0", 1000,
       kSamplerSlack},
      {"GetUsageExAll", "(no arguments)",
       [=] {
         UsageExAllResult* r = usage();
         const std::string text = r == nullptr ? "null, last error " + Code(GetLastError()) : "record";
         freeUsage(r);
         return text;
       },
       "record", 1000, kSamplerSlack},
      {"FreeUsageExAll", "null",
       [=] {
         freeUsage(nullptr);
         return std::string("returns");
       },
       "returns"},
  };
  rows.insert(rows.end(), later.begin(), later.end());
  return rows;
}

}  // namespace sweep
