// Cost of the thread inventory and the usage snapshot next to the platform
// calls they cannot avoid, in one process: the DLL loaded by name as the host
// loads it, the two sides timed in alternating blocks.
//   inventory_bench [THREADS] [CALLS_PER_BLOCK] [BLOCKS]
//   inventory_bench --child THREADS EVENT     (the helper this program starts)
// The helper is a copy of this program with THREADS waiting threads. Prints one
// JSON object per line: {"export", "export_ns", "raw_ns", "threads"}.
//   OstrelQueryProcessThreads: raw = the snapshot call (sized, then read into
//     a kept buffer) plus one group-affinity, selected-CPU-set (when the
//     platform has it) and ideal-processor query per thread, on handles
//     opened beforehand.
//   GetUsageExAll: raw = the same snapshot call.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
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
using NtQuerySystemInformationFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

void Report(const char* name, const std::function<void()>& exported, const std::function<void()>& raw, int calls,
            int blocks, std::size_t threads, const std::function<void()>& afterBlock) {
  const bench::BlockMedians m = bench::TimeAlternatingBlocks(exported, raw, calls, blocks, afterBlock);
  std::printf("{\"export\": \"%s\", \"export_ns\": %.1f, \"raw_ns\": %.1f, \"threads\": %zu}\n", name, m.exportNs,
              m.rawNs, threads);
  std::fflush(stdout);
}

int RunChild(int threads, const wchar_t* eventName) {
  const win::ScopedHandle owned(OpenEventW(SYNCHRONIZE, FALSE, eventName));
  if (!owned) return 3;
  HANDLE event = owned.get();
  for (int k = 0; k < threads; ++k) {
    const win::ScopedHandle t(CreateThread(
        nullptr, 64 * 1024, [](void* e) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(e), 600000); }, event,
        STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!t) return 4;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  WaitForSingleObject(event, 600000);
  return 0;
}

// The snapshot as the library reads it: a sizing call, then the read.
struct RawSnapshot {
  NtQuerySystemInformationFn query;
  std::vector<unsigned char> buffer;
  void operator()() {
    ULONG needed = 0;
    query(5, nullptr, 0, &needed);
    if (buffer.size() < needed) buffer.resize(needed * 2);
    query(5, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wcscmp(argv[1], L"--child") == 0) return RunChild(_wtoi(argv[2]), argv[3]);
  const int threads = argc > 1 ? _wtoi(argv[1]) : 1000;
  const int calls = argc > 2 ? _wtoi(argv[2]) : 20;
  const int blocks = argc > 3 ? _wtoi(argv[3]) : 9;

  const std::wstring eventName = L"inventory-bench-" + std::to_wstring(GetCurrentProcessId());
  const win::ScopedHandle event(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --child " + std::to_wstring(threads) + L" " + eventName;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  win::ScopedHandle read, write;
  CreatePipe(read.receive(), write.receive(), &inherit, 0);
  SetHandleInformation(read.get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write.get();
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child)) {
    std::fprintf(stderr, "cannot start the helper (error %lu)\n", GetLastError());
    return 1;
  }
  const win::ScopedHandle childProcess(child.hProcess), childThread(child.hThread);
  write.reset();
  char c = 0;
  DWORD got = 0;
  while (ReadFile(read.get(), &c, 1, &got, nullptr) && got == 1 && c != '\n') {
  }

  probe::Library dll(L"cpuplace.dll");
  auto* query = dll.Get<decltype(OstrelQueryProcessThreads)>("OstrelQueryProcessThreads");
  auto* freeThreads = dll.Get<decltype(OstrelFreeThreadInfoArray)>("OstrelFreeThreadInfoArray");
  RawSnapshot snapshot{reinterpret_cast<NtQuerySystemInformationFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")))};

  // The child's threads, opened once, as the library's cache holds them.
  std::vector<win::ScopedHandle> owners;
  std::vector<HANDLE> handles;
  {
    ThreadInfoArray* list = query(child.dwProcessId);
    for (std::uint32_t i = 0; list != nullptr && i < list->Count; ++i) {
      owners.emplace_back(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, list->Threads[i].ThreadId));
      handles.push_back(owners.back().get());
    }
    freeThreads(list);
  }
  auto* getSelected = reinterpret_cast<decltype(&GetThreadSelectedCpuSets)>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadSelectedCpuSets")));

  std::vector<ThreadInfoArray*> lists;
  Report(
      "OstrelQueryProcessThreads", [&] { lists.push_back(query(child.dwProcessId)); },
      [&] {
        snapshot();
        for (HANDLE h : handles) {
          GROUP_AFFINITY affinity{};
          GetThreadGroupAffinity(h, &affinity);
          ULONG count = 0;
          if (getSelected != nullptr) getSelected(h, nullptr, 0, &count);
          PROCESSOR_NUMBER ideal{};
          GetThreadIdealProcessorEx(h, &ideal);
        }
      },
      calls, blocks, handles.size(),
      [&] {
        for (ThreadInfoArray* l : lists) freeThreads(l);
        lists.clear();
      });

  auto* init = dll.Get<decltype(Init)>("Init");
  auto* usage = dll.Get<decltype(GetUsageExAll)>("GetUsageExAll");
  auto* freeUsage = dll.Get<decltype(FreeUsageExAll)>("FreeUsageExAll");
  init(0.0);
  std::vector<UsageExAllResult*> results;
  Report(
      "GetUsageExAll", [&] { results.push_back(usage()); }, [&] { snapshot(); }, calls, blocks, handles.size(),
      [&] {
        for (UsageExAllResult* r : results) freeUsage(r);
        results.clear();
      });

  SetEvent(event.get());
  WaitForSingleObject(childProcess.get(), 60000);
  return 0;
}
