#pragma once
// The number of threads the current process has, as the system lists them.
#include <windows.h>
#include <tlhelp32.h>

namespace memprobe::testing {

inline int ProcessThreadCount() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

inline DWORD_PTR ProcessMask() {
  DWORD_PTR process = 0, system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
  return process;
}

inline int ProcessorCount() { return __builtin_popcountll(ProcessMask()); }

// The k-th logical processor (from 0) that the process may run on; -1 when
// there are not that many.
inline int AllowedProcessor(int k) {
  const DWORD_PTR mask = ProcessMask();
  for (int bit = 0; bit < 64; ++bit) {
    if (((mask >> bit) & 1u) != 0 && k-- == 0) return bit;
  }
  return -1;
}

}  // namespace memprobe::testing
