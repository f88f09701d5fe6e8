#pragma once
// The threads of one process, found the one way the library finds them: a
// Toolhelp snapshot of every thread of the system, filtered by owner.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>

#include "scoped_handle.h"

namespace cpuplace {

// Calls visit(threadId) for each thread whose owner is processId, in snapshot
// order; returns 0, or the code of a failed snapshot or first entry (nothing
// visited then). The snapshot is closed before it returns.
template <typename Visit>
DWORD ForEachThreadOfProcess(std::uint32_t processId, Visit&& visit) {
  win::ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return GetLastError();
  THREADENTRY32 entry{};
  entry.dwSize = 28;  // the entry as the system first defined it
  if (!Thread32First(snapshot.get(), &entry)) return GetLastError();
  do {
    if (entry.th32OwnerProcessID == processId) visit(entry.th32ThreadID);
  } while (Thread32Next(snapshot.get(), &entry));
  return 0;
}

}  // namespace cpuplace
