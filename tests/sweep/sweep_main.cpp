// The bad-input sweep: loads memprobe.dll and cpuplace.dll by name as the host
// does, calls every export with each row of bad inputs, and checks for every
// row the promised outcome, a return within the watchdog's bound, and that
// handles, TLS slots, threads, committed private memory and heap blocks are
// the same after many repetitions as after a few. Before the table, it loads,
// calls and unloads each DLL thousands of times (load_cycles.h). Prints one
// table.
//   sweep [--short] [--rows TEXT] [--only rows|cycles]
//                                   --short: fewer repetitions (CI);
//                                   --rows: only rows whose export contains TEXT;
//                                   --only: the table or the load cycles alone
//   sweep --child-exit              (the finished child the table names)
//   sweep --watchdog-check          (one row that never returns: ends with exit code 3)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "load_cycles.h"
#include "resources.h"
#include "rows.h"
#include "scoped_handle.h"
#include "shared_state.h"
#include "watchdog.h"

namespace sweep {
namespace {

constexpr DWORD kCallBoundMs = 30000;  // no row's single call needs a fraction of this

struct Options {
  int warm = 10;           // repetitions before the first count
  int total = 1000;        // repetitions before the second count, for quick calls
  int minTotal = 20;       // at least this many for slow ones (unless the row caps it lower)
  double budgetMs = 2500;  // time a row may take before its repetitions are cut
  int sharedThreads = 16;
  int sharedRounds = 3;
  std::string filter;
  CycleCounts cycles;
  bool runRows = true;
  bool runCycles = true;
};

// Starts this program as a child that ends at once, waits for it and closes
// every handle to it, so its IDs name nothing any more.
bool MakeFinishedChild(Targets& t) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --child-exit";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return false;
  win::ScopedHandle process(info.hProcess), thread(info.hThread);
  WaitForSingleObject(process.get(), INFINITE);
  t.finishedProcess = info.dwProcessId;
  t.finishedThread = info.dwThreadId;
  return true;
}

std::string Signed(long long v) {
  std::string text = v > 0 ? "+" : "";
  text += std::to_string(v);
  return text;
}

struct RowResult {
  std::string outcome;
  int warm = 0, total = 0;
  double msPerCall = 0;
  ResourceCounts delta;
  bool ok = false;
};

RowResult Sweep(const Row& row, const Options& options, Watchdog& dog) {
  RowResult r;
  const std::string name = std::string(row.exportName) + " [" + row.input + "]";
  auto once = [&] {
    dog.Arm(name, kCallBoundMs);
    std::string outcome = Outcome(row.call);
    dog.Disarm();
    return outcome;
  };
  // The first call sets how many fit the row's time: calls that spin or
  // start threads repeat less than quick ones.
  const ULONGLONG start = GetTickCount64();
  r.outcome = once();
  const double firstMs = static_cast<double>(GetTickCount64() - start);
  const int byBudget = firstMs > 0 ? static_cast<int>(options.budgetMs / firstMs) : options.total;
  r.total = std::min({options.total, row.maxRepetitions, std::max(options.minTotal, byBudget)});
  r.warm = std::max(2, std::min(options.warm, r.total / 10));
  r.total = std::max(r.total, r.warm + 2);
  bool same = true;
  for (int i = 1; i < r.warm; ++i) same = once() == r.outcome && same;
  const ResourceCounts afterWarm = CountResources();
  const ULONGLONG timed = GetTickCount64();
  for (int i = r.warm; i < r.total; ++i) same = once() == r.outcome && same;
  r.msPerCall = static_cast<double>(GetTickCount64() - timed) / (r.total - r.warm);
  const ResourceCounts afterAll = CountResources();
  r.delta = Delta(afterWarm, afterAll);
  if (!same) r.outcome += " (not the same on every call)";
  r.ok = same && r.outcome == row.expected && r.delta.handles == 0 && r.delta.threads == 0 && r.delta.tlsSlots == 0 &&
         std::llabs(r.delta.heapBytes) <= row.heapSlack && r.delta.privateBytes <= 0;
  return r;
}

// What `cycles` loads and unloads of a DLL leave behind (the first load's
// share of the system's set-up excluded).
ResourceCounts LoadCycles(const wchar_t* name, int cycles) {
  { probe::Library first(name); }
  const ResourceCounts before = CountResources();
  for (int i = 0; i < cycles; ++i) probe::Library dll(name);
  return Delta(before, CountResources());
}

std::string Describe(const ResourceCounts& d) {
  return "handles " + Signed(static_cast<long long>(d.handles)) + ", threads " +
         Signed(static_cast<long long>(d.threads)) + ", TLS slots " + Signed(d.tlsSlots) + ", heap " +
         Signed(d.heapBytes) + " bytes, private " + Signed(d.privateBytes) + " bytes";
}

int Run(const Options& options) {
  std::string report;
  const std::string problems = CheckCountersMove(report);
  std::printf("resource counters: %s: %s\n", report.c_str(), problems.empty() ? "ok" : problems.c_str());
  if (!problems.empty()) return 1;

  // A host has advapi32.dll loaded, as any process does; memprobe.dll imports
  // it and sweep.exe does not, and Wine's loader keeps some 240-370 heap bytes
  // each time it loads and unloads that DLL along with a fresh memprobe.dll.
  // It stays loaded for the run.
  LoadLibraryW(L"advapi32.dll");
  int failures = 0;
  // The shared-state checks below load memprobe.dll afresh each round, so
  // their handle count may grow by what one load leaves (none, the cycles
  // show; without them, ten loads tell).
  long long handlesPerRound = 0;
  if (options.runCycles) {
    failures += RunLoadCycles(options.cycles, handlesPerRound);
    std::printf("\n");
  } else {
    constexpr int kCycles = 10;
    const ResourceCounts memprobeLoads = LoadCycles(L"memprobe.dll", kCycles);
    std::printf("load and unload, %d times: memprobe.dll %s\n", kCycles, Describe(memprobeLoads).c_str());
    handlesPerRound = static_cast<long long>(memprobeLoads.handles) / kCycles;
  }
  if (!options.runRows) {
    std::printf("sweep: %s (load cycles only)\n",
                failures == 0 ? "ok" : (std::to_string(failures) + " FAILED").c_str());
    return failures == 0 ? 0 : 1;
  }
  {
    // Two passes, judged on the second: the first may leave what the system
    // sets up once for new threads and loaded DLLs.
    memprobeHandlesPerLoad = handlesPerRound;
    Watchdog dog;
    dog.Arm("shared state", 10 * kCallBoundMs);
    for (int pass = 1; pass <= 2; ++pass) {
      for (const SharedStateResult& s : RunSharedStateChecks(options.sharedThreads, options.sharedRounds)) {
        const bool judged = s.handlesAllowed != kHandlesNotJudged;
        const bool leaves =
            s.delta.threads != 0 || (judged && static_cast<long long>(s.delta.handles) > s.handlesAllowed);
        std::printf("shared state, pass %d: %s: %s; left %s%s%s\n", pass, s.what.c_str(), s.outcome.c_str(),
                    Describe(s.delta).c_str(), judged ? "" : " (handles shown, not judged)",
                    pass == 2 && leaves ? "  FAILED: it leaves threads or handles" : "");
        failures += !s.ok || (pass == 2 && leaves);
      }
    }
    dog.Disarm();
  }

  Targets targets;
  targets.ownProcess = GetCurrentProcessId();
  targets.ownThread = GetCurrentThreadId();
  DWORD_PTR processMask = 0, systemMask = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask);
  targets.processMask = processMask;
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  targets.hasProcessDefaultCpuSets = GetProcAddress(kernel, "GetProcessDefaultCpuSets") != nullptr;
  targets.hasThreadSelectedCpuSets = GetProcAddress(kernel, "GetThreadSelectedCpuSets") != nullptr;
  targets.onWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!MakeFinishedChild(targets)) {
    std::printf("sweep: cannot start the child process (error %lu)\n", GetLastError());
    return 1;
  }

  Dlls dlls;
  std::vector<Row> rows = MemprobeRows(dlls);
  const std::vector<Row> more = CpuplaceRows(dlls, targets);
  rows.insert(rows.end(), more.begin(), more.end());

  Watchdog dog;
  std::printf("\n%-38s %-58s %-6s %10s %8s %8s %8s %4s %10s %10s  %s\n", "export", "input", "result", "calls",
              "ms/call", "handles", "threads", "tls", "private", "heap", "outcome (expected when different)");
  std::map<std::string, std::pair<int, int>> perExport;  // rows, rows that failed
  for (const Row& row : rows) {
    if (!options.filter.empty() && std::strstr(row.exportName, options.filter.c_str()) == nullptr) continue;
    const RowResult r = Sweep(row, options, dog);
    auto& counts = perExport[row.exportName];
    ++counts.first;
    counts.second += !r.ok;
    failures += !r.ok;
    std::printf("%-38s %-58s %-6s %4d/%-5d %8.2f %8s %8s %4s %10s %10s  %s%s\n", row.exportName, row.input.c_str(),
                r.ok ? "ok" : "FAIL", r.warm, r.total, r.msPerCall,
                Signed(static_cast<long long>(r.delta.handles)).c_str(),
                Signed(static_cast<long long>(r.delta.threads)).c_str(), Signed(r.delta.tlsSlots).c_str(),
                Signed(r.delta.privateBytes).c_str(), Signed(r.delta.heapBytes).c_str(), r.outcome.c_str(),
                r.outcome == row.expected ? "" : ("   (expected: " + row.expected + ")").c_str());
    std::fflush(stdout);
  }
  std::printf("\n%-38s %5s %7s\n", "export", "rows", "failed");
  for (const auto& [name, counts] : perExport)
    std::printf("%-38s %5d %7d\n", name.c_str(), counts.first, counts.second);
  std::printf(
      "\nsweep: %s (resource columns: change from the first count, after the few calls, to the second, after "
      "all of them)\n",
      failures == 0 ? "ok" : (std::to_string(failures) + " FAILED").c_str());
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace sweep

int main(int argc, char** argv) {
  sweep::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--child-exit") return 0;
    if (arg == "--watchdog-check") {
      // A row that never returns: the watchdog must end the run naming it.
      sweep::Watchdog dog;
      dog.Arm("watchdog self-check [sleeps past its bound]", 300);
      Sleep(30000);
      std::printf("sweep: the watchdog let a call run past its bound\n");
      return 1;
    }
    if (arg == "--short") {
      options.warm = 2;
      options.total = 10;
      options.minTotal = 4;
      options.budgetMs = 300;
      options.sharedRounds = 2;
      // Enough that a leak of one heap byte a cycle shows in each kind,
      // within about forty seconds (memprobe's every-kind cycle takes a
      // second, its calls on threads of a DLL kept loaded 50 ms each).
      options.cycles = {
          .loadOnly = 200, .quickCalls = 200, .memprobeAll = 8, .leakCheck = 10, .threadsWhileLoaded = 300};
    } else if (arg == "--rows" && i + 1 < argc) {
      options.filter = argv[++i];
    } else if (arg == "--only" && i + 1 < argc &&
               (std::strcmp(argv[i + 1], "rows") == 0 || std::strcmp(argv[i + 1], "cycles") == 0)) {
      options.runRows = std::strcmp(argv[++i], "rows") == 0;
      options.runCycles = !options.runRows;
    } else {
      std::fprintf(stderr, "usage: sweep [--short] [--rows TEXT] [--only rows|cycles]\n");
      return 2;
    }
  }
  return sweep::Run(options);
}
