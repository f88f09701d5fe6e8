#pragma once
// A stand-in for the system's processor-information function that answers
// from a crafted buffer, or fails the way the test asks, reached as the
// library reaches the real one: by name, through the platform table. One fake
// machine per process at a time: the function has no context argument.
#include <windows.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "crafted_records.h"
#include "platform/platform.h"

namespace memprobe::testing {

struct FakeMachine {
  std::vector<std::byte> records;
  DWORD sizeQueryError = ERROR_INSUFFICIENT_BUFFER;  // what the size query leaves
  bool sizeQuerySucceeds = false;
  bool reportZeroLength = false;
  DWORD queryError = 0;     // non-zero: the second call fails with it
  DWORD claimedLength = 0;  // non-zero: the second call succeeds and reports this length
  DWORD askedRelationship = 0xDEAD;
  bool noKernel32 = false;  // GetModuleHandleW finds no kernel32.dll
  bool noFunction = false;  // GetProcAddress finds no GetLogicalProcessorInformationEx
};

inline FakeMachine g_fakeMachine;

inline BOOL WINAPI FakeProcessorInformation(LOGICAL_PROCESSOR_RELATIONSHIP relationship,
                                            PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX buffer, PDWORD length) {
  FakeMachine& m = g_fakeMachine;
  m.askedRelationship = static_cast<DWORD>(relationship);
  const auto needed = static_cast<DWORD>(m.records.size());
  if (buffer == nullptr || *length < needed) {
    if (m.sizeQuerySucceeds) return TRUE;
    *length = m.reportZeroLength ? 0 : needed;
    SetLastError(m.sizeQueryError);
    return FALSE;
  }
  if (m.queryError != 0) {
    SetLastError(m.queryError);
    return FALSE;
  }
  std::memcpy(buffer, m.records.data(), needed);
  *length = m.claimedLength != 0 ? m.claimedLength : needed;
  return TRUE;
}

inline HMODULE WINAPI FakeModuleHandle(LPCWSTR name) {
  if (g_fakeMachine.noKernel32 && std::wstring_view(name) == L"kernel32.dll") return nullptr;
  return GetModuleHandleW(name);
}

inline FARPROC WINAPI FakeProcAddress(HMODULE module, LPCSTR name) {
  if (std::string_view(name) != "GetLogicalProcessorInformationEx") return GetProcAddress(module, name);
  if (g_fakeMachine.noFunction) return nullptr;
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FakeProcessorInformation));
}

// `base` with the fake machine behind its processor-information lookup.
inline Platform WithFakeProcessorInformation(Platform base) {
  base.getModuleHandle = &FakeModuleHandle;
  base.getProcAddress = &FakeProcAddress;
  return base;
}

// Installs `machine` as the fake's answer and puts the real table, with the
// fake behind its lookup, in force while the object lives.
class FakeMachineScope {
 public:
  explicit FakeMachineScope(FakeMachine machine, const Platform& base = SystemPlatform())
      : scope_(WithFakeProcessorInformation(base)) {
    g_fakeMachine = std::move(machine);
  }

 private:
  PlatformScope scope_;
};

}  // namespace memprobe::testing
