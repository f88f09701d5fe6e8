#pragma once
// What common/dll_runtime.cpp lets a host see of it: the count of unloads
// that had to leave threads' copies of thread-local data behind. An unload
// frees every thread's copies under the lock over their list; should that
// lock be held then (by a thread stopped in the middle of a call), it leaves
// the list alone rather than wait, and counts that it did in a semaphore of
// the process, which a host that wants the count creates (count 0, any
// maximum) under this name; the DLLs only open it. A host that creates none
// is told nothing.
#include <windows.h>

namespace dll_runtime {

// "Local\dll_runtime.unloads_gave_up.<process ID in hex>".
struct UnloadsGaveUpName {
  wchar_t text[64];
};

inline UnloadsGaveUpName UnloadsGaveUpNameOf(DWORD processId) {
  static constexpr wchar_t kPrefix[] = L"Local\\dll_runtime.unloads_gave_up.";
  UnloadsGaveUpName name{};
  wchar_t* at = name.text;
  for (const wchar_t* c = kPrefix; *c != L'\0'; ++c) *at++ = *c;
  for (int shift = 28; shift >= 0; shift -= 4) *at++ = L"0123456789abcdef"[(processId >> shift) & 0xF];
  return name;
}

}  // namespace dll_runtime
