// common/win_declarations.h on a toolchain whose headers have gained what it
// declares: the records and macros declared first here, as the platform's
// headers document them, must leave the project's header compiling unchanged
// (built for x86_64 and i686, never run).
#include <windows.h>

extern "C" {

#define SYSTEM_CPU_SET_INFORMATION_PARKED 0x1
#define SYSTEM_CPU_SET_INFORMATION_ALLOCATED 0x2
#define SYSTEM_CPU_SET_INFORMATION_ALLOCATED_TO_TARGET_PROCESS 0x4
#define SYSTEM_CPU_SET_INFORMATION_REALTIME 0x8
typedef enum _CPU_SET_INFORMATION_TYPE { CpuSetInformation } CPU_SET_INFORMATION_TYPE, *PCPU_SET_INFORMATION_TYPE;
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
WINBASEAPI WINBOOL WINAPI GetSystemCpuSetInformation(PSYSTEM_CPU_SET_INFORMATION Information, ULONG BufferLength,
                                                     PULONG ReturnedLength, HANDLE Process, ULONG Flags);
WINBASEAPI WINBOOL WINAPI GetProcessDefaultCpuSets(HANDLE Process, PULONG CpuSetIds, ULONG CpuSetIdCount,
                                                   PULONG RequiredIdCount);
WINBASEAPI WINBOOL WINAPI SetProcessDefaultCpuSets(HANDLE Process, const ULONG* CpuSetIds, ULONG CpuSetIdCount);
WINBASEAPI WINBOOL WINAPI GetThreadSelectedCpuSets(HANDLE Thread, PULONG CpuSetIds, ULONG CpuSetIdCount,
                                                   PULONG RequiredIdCount);
WINBASEAPI WINBOOL WINAPI SetThreadSelectedCpuSets(HANDLE Thread, const ULONG* CpuSetIds, ULONG CpuSetIdCount);
WINBASEAPI HRESULT WINAPI GetThreadDescription(HANDLE hThread, PWSTR* ppszThreadDescription);
WINBASEAPI HRESULT WINAPI SetThreadDescription(HANDLE hThread, PCWSTR lpThreadDescription);

#define THREAD_POWER_THROTTLING_CURRENT_VERSION 1
#define THREAD_POWER_THROTTLING_EXECUTION_SPEED 0x1
#define THREAD_POWER_THROTTLING_VALID_FLAGS (THREAD_POWER_THROTTLING_EXECUTION_SPEED)
typedef struct _THREAD_POWER_THROTTLING_STATE {
  ULONG Version;
  ULONG ControlMask;
  ULONG StateMask;
} THREAD_POWER_THROTTLING_STATE;

}  // extern "C"

#include "win_declarations.h"

static_assert(sizeof(SYSTEM_CPU_SET_INFORMATION) == 32 && THREAD_POWER_THROTTLING_CURRENT_VERSION == 1);
