// A process for the cross-process tests to place: it waits until the parent
// signals the event named on its command line (at most 60 s, so it never
// outlives a failed test), then prints where it may run and exits.
//   placement_child.exe EVENT-NAME
// Output: "process=HEX system=HEX thread=HEX\n" (the main thread's group mask).
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, argv[1]);
  if (event == nullptr) return 3;
  WaitForSingleObject(event, 60000);
  CloseHandle(event);
  DWORD_PTR process = 0, system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
  GROUP_AFFINITY thread{};
  GetThreadGroupAffinity(GetCurrentThread(), &thread);
  std::printf("process=%llx system=%llx thread=%llx\n", static_cast<unsigned long long>(process),
              static_cast<unsigned long long>(system), static_cast<unsigned long long>(thread.Mask));
  return 0;
}
