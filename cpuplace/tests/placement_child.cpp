// A process for the cross-process tests to place. It waits, then prints where
// it may run and exits:
//   placement_child.exe EVENT-NAME  waits until the parent signals the named
//                                   event (at most 60 s, so it never outlives
//                                   a failed test)
//   placement_child.exe --stdin     first prints "pid=N tid=N", then waits
//                                   for the end of its standard input
// Last line: "process=HEX system=HEX thread=HEX" (the main thread's group mask).
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "scoped_handle.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  if (std::wcscmp(argv[1], L"--stdin") == 0) {
    std::printf("pid=%lu tid=%lu\n", GetCurrentProcessId(), GetCurrentThreadId());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
  } else {
    const win::ScopedHandle event(OpenEventW(SYNCHRONIZE, FALSE, argv[1]));
    if (!event) return 3;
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
