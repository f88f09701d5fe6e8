#pragma once
// Platform declarations that this toolchain's headers (MinGW-w64 10, the same
// for x86_64 and i686) lack: the CPU-set record and functions, the thread
// description getter and setter, the thread power-throttling state, Wine's
// version query, and the handle-information class of the extended delete
// disposition. Written from the documented signatures and layouts; the
// import libraries already have the functions. Each is guarded so that a
// toolchain that gains it builds unchanged: a record or macro by a macro its
// header defines with it, and a function, declared again with the same type,
// needs none. Nothing else in the project declares these.
#include <windows.h>
#include <winternl.h>

#include <cstddef>

extern "C" {

// The system's CPU-set information. The platform's header defines the flag
// values with the record, so they stand for it here.
#ifndef SYSTEM_CPU_SET_INFORMATION_PARKED
#define SYSTEM_CPU_SET_INFORMATION_PARKED 0x1
#define SYSTEM_CPU_SET_INFORMATION_ALLOCATED 0x2
#define SYSTEM_CPU_SET_INFORMATION_ALLOCATED_TO_TARGET_PROCESS 0x4
#define SYSTEM_CPU_SET_INFORMATION_REALTIME 0x8

typedef enum _CPU_SET_INFORMATION_TYPE { CpuSetInformation } CPU_SET_INFORMATION_TYPE, *PCPU_SET_INFORMATION_TYPE;

// One record of the system CPU-set information (32 bytes on x86_64 and i686).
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

#endif  // SYSTEM_CPU_SET_INFORMATION_PARKED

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

// The thread's power-throttling state; the process's, of the same layout, is
// the toolchain's PROCESS_POWER_THROTTLING_STATE.
#ifndef THREAD_POWER_THROTTLING_CURRENT_VERSION
#define THREAD_POWER_THROTTLING_CURRENT_VERSION 1
#define THREAD_POWER_THROTTLING_EXECUTION_SPEED 0x1
#define THREAD_POWER_THROTTLING_VALID_FLAGS THREAD_POWER_THROTTLING_EXECUTION_SPEED

typedef struct _THREAD_POWER_THROTTLING_STATE {
  ULONG Version;
  ULONG ControlMask;
  ULONG StateMask;
} THREAD_POWER_THROTTLING_STATE;
#endif  // THREAD_POWER_THROTTLING_CURRENT_VERSION
static_assert(sizeof(THREAD_POWER_THROTTLING_STATE) == 12 &&
              sizeof(THREAD_POWER_THROTTLING_STATE) == sizeof(PROCESS_POWER_THROTTLING_STATE));

// Wine's own version text ("8.0"), exported by its ntdll only; looked up by
// name to tell whether a program runs under Wine. The project's own name.
typedef const char*(__cdecl* WineGetVersionFunction)(void);

}  // extern "C"

namespace win {

// The FILE_INFO_BY_HANDLE_CLASS value of FILE_DISPOSITION_INFO_EX (Windows 10
// 1809 and later): the toolchain's enumerator, FileDispositionInfoEx, stands
// behind a test of _WIN32_WINNT >= 0x0A000002 that no Windows version meets.
inline constexpr FILE_INFO_BY_HANDLE_CLASS kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

}  // namespace win
