#pragma once
// Platform declarations that the MinGW-w64 10 headers lack: the CPU-set record
// and functions, the thread-description getter and setter, the
// power-throttling state, the power-scheme setter, one access right, Wine's
// version query, and the extended delete disposition and native status codes
// of handle-relative file work. Written from the documented signatures and
// layouts; the import libraries already have the functions. Nothing else in
// the project declares these.
#include <windows.h>
#include <winternl.h>

#ifndef PROCESS_SET_LIMITED_INFORMATION
#define PROCESS_SET_LIMITED_INFORMATION 0x2000
#endif

extern "C" {

typedef enum _CPU_SET_INFORMATION_TYPE { CpuSetInformation } CPU_SET_INFORMATION_TYPE, *PCPU_SET_INFORMATION_TYPE;

// One record of the system CPU-set information (32 bytes on x64).
typedef struct _SYSTEM_CPU_SET_INFORMATION {
  DWORD Size;
  CPU_SET_INFORMATION_TYPE Type;
  union {
    struct {
      DWORD Id;
      WORD Group;
      BYTE LogicalProcessorIndex;
      BYTE CoreIndex;
      BYTE LastLevelCacheIndex;
      BYTE NumaNodeIndex;
      BYTE EfficiencyClass;
      union {
        BYTE AllFlags;
        struct {
          BYTE Parked : 1;
          BYTE Allocated : 1;
          BYTE AllocatedToTargetProcess : 1;
          BYTE RealTime : 1;
          BYTE ReservedFlags : 4;
        };
      };
      union {
        DWORD Reserved;
        BYTE SchedulingClass;
      };
      DWORD64 AllocationTag;
    } CpuSet;
  };
} SYSTEM_CPU_SET_INFORMATION, *PSYSTEM_CPU_SET_INFORMATION;

static_assert(sizeof(SYSTEM_CPU_SET_INFORMATION) == 32);
static_assert(offsetof(SYSTEM_CPU_SET_INFORMATION, CpuSet.Id) == 8);
static_assert(offsetof(SYSTEM_CPU_SET_INFORMATION, CpuSet.Group) == 12);
static_assert(offsetof(SYSTEM_CPU_SET_INFORMATION, CpuSet.LogicalProcessorIndex) == 14);
static_assert(offsetof(SYSTEM_CPU_SET_INFORMATION, CpuSet.LastLevelCacheIndex) == 16);
static_assert(offsetof(SYSTEM_CPU_SET_INFORMATION, CpuSet.EfficiencyClass) == 18);
static_assert(offsetof(SYSTEM_CPU_SET_INFORMATION, CpuSet.AllFlags) == 19);
static_assert(offsetof(SYSTEM_CPU_SET_INFORMATION, CpuSet.AllocationTag) == 24);

WINBASEAPI BOOL WINAPI GetSystemCpuSetInformation(PSYSTEM_CPU_SET_INFORMATION Information, ULONG BufferLength,
                                                  PULONG ReturnedLength, HANDLE Process, ULONG Flags);
WINBASEAPI BOOL WINAPI GetProcessDefaultCpuSets(HANDLE Process, PULONG CpuSetIds, ULONG CpuSetIdCount,
                                                PULONG RequiredIdCount);
WINBASEAPI BOOL WINAPI SetProcessDefaultCpuSets(HANDLE Process, const ULONG* CpuSetIds, ULONG CpuSetIdCount);
WINBASEAPI BOOL WINAPI GetThreadSelectedCpuSets(HANDLE Thread, PULONG CpuSetIds, ULONG CpuSetIdCount,
                                                PULONG RequiredIdCount);
WINBASEAPI BOOL WINAPI SetThreadSelectedCpuSets(HANDLE Thread, const ULONG* CpuSetIds, ULONG CpuSetIdCount);
WINBASEAPI HRESULT WINAPI GetThreadDescription(HANDLE Thread, PWSTR* ThreadDescription);
WINBASEAPI HRESULT WINAPI SetThreadDescription(HANDLE Thread, PCWSTR ThreadDescription);

// Wine's own version text ("8.0"), exported by its ntdll only; looked up by
// name to tell whether a program runs under Wine.
typedef const char*(__cdecl* WineGetVersionFunction)(void);

// PROCESS_POWER_THROTTLING_STATE and THREAD_POWER_THROTTLING_STATE share this
// layout (12 bytes).
typedef struct _POWER_THROTTLING_STATE {
  ULONG Version;
  ULONG ControlMask;
  ULONG StateMask;
} POWER_THROTTLING_STATE;
static_assert(sizeof(POWER_THROTTLING_STATE) == 12);
#define POWER_THROTTLING_CURRENT_VERSION 1

// powrprof.dll, bound by name on first use.
typedef DWORD(WINAPI* PowerSetActiveSchemeFn)(HKEY UserRootPowerKey, const GUID* SchemeGuid);

}  // extern "C"

namespace win {

// FILE_INFO_BY_HANDLE_CLASS value of FILE_DISPOSITION_INFO_EX (Windows 10 1809 and later).
inline constexpr FILE_INFO_BY_HANDLE_CLASS kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
inline constexpr DWORD kDispositionDelete = 0x1;
inline constexpr DWORD kDispositionIgnoreReadOnly = 0x10;

inline constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
inline constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
inline constexpr NTSTATUS kStatusObjectPathNotFound = static_cast<NTSTATUS>(0xC000003A);
// What Wine answers for a name that is renamed away while it is being opened.
inline constexpr NTSTATUS kStatusNoSuchFile = static_cast<NTSTATUS>(0xC000000F);

}  // namespace win
