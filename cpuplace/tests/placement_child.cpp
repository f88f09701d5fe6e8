// A process for the cross-process tests to place. It waits, then prints where
// it may run and exits:
//   placement_child.exe EVENT-NAME [THREADS]
//                                   starts THREADS more threads (described
//                                   "worker-1", "worker-2", ...; the main
//                                   thread is "main"), prints "ready", then
//                                   waits until the parent signals the named
//                                   event (at most 60 s, so it never outlives
//                                   a failed test)
//   placement_child.exe --stdin     first prints "pid=N tid=N", then waits
//                                   for the end of its standard input
// Last line: "process=HEX system=HEX thread=HEX" (the main thread's group mask).
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "win_declarations.h"
#include "scoped_handle.h"

namespace {

win::ScopedHandle event;

DWORD WINAPI Worker(void*) {
  WaitForSingleObject(event.get(), 60000);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || argc > 3) return 2;
  if (std::wcscmp(argv[1], L"--stdin") == 0) {
    std::printf("pid=%lu tid=%lu\n", GetCurrentProcessId(), GetCurrentThreadId());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
  } else {
    event.reset(OpenEventW(SYNCHRONIZE, FALSE, argv[1]));
    if (!event) return 3;
    const int threads = argc == 3 ? _wtoi(argv[2]) : 0;
    SetThreadDescription(GetCurrentThread(), L"main");
    for (int k = 1; k <= threads; ++k) {
      const win::ScopedHandle thread(
          CreateThread(nullptr, 64 * 1024, &Worker, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
      if (!thread) return 4;
      SetThreadDescription(thread.get(), (L"worker-" + std::to_wstring(k)).c_str());
    }
    std::printf("ready\n");
    std::fflush(stdout);
    WaitForSingleObject(event.get(), 60000);
  }
  DWORD_PTR process = 0, system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
  GROUP_AFFINITY thread{};
  GetThreadGroupAffinity(GetCurrentThread(), &thread);
  std::printf("process=%llx system=%llx thread=%llx\n", static_cast<unsigned long long>(process),
              static_cast<unsigned long long>(system), static_cast<unsigned long long>(thread.Mask));
  return 0;
}
