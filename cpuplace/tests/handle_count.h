#pragma once
// Open handles of this process, counted the way that works under Wine too
// (where GetProcessHandleCount always reports 0): every handle value in the
// range the platform hands out, asked with GetHandleInformation.
#include <windows.h>

namespace cpuplace::testing {

inline int CountOpenHandles() {
  int open = 0;
  for (ULONG_PTR value = 4; value <= 0x40000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++open;
  }
  return open;
}

}  // namespace cpuplace::testing
