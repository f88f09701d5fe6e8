#pragma once
// Where the calling thread may run, read the only way the system offers.
#include <windows.h>

namespace memprobe {

inline DWORD_PTR ProcessAffinity() {
  DWORD_PTR process = 0, system = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
  return process;
}

// Reading a thread's mask means setting one: the process's own mask is always
// valid, and the value read is put straight back.
inline DWORD_PTR CurrentThreadAffinity() {
  const DWORD_PTR previous = SetThreadAffinityMask(GetCurrentThread(), ProcessAffinity());
  SetThreadAffinityMask(GetCurrentThread(), previous);
  return previous;
}

}  // namespace memprobe
