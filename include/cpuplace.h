/*
 * cpuplace: where processes and threads run - CPU sets, affinity masks, ideal
 * processors, priorities, power throttling and the power plan - plus conflict
 * reports, bulk reset and bind, a per-process thread inventory and a
 * system-wide CPU usage snapshot.
 *
 * Every export runs on the caller's thread and starts no threads. Nothing is
 * ever thrown out of an export.
 *
 * Status exports return a Win32 error code, 0 on success; on a failed system
 * call the code is the call's GetLastError(). Record exports return a record
 * allocated with the C runtime heap, or null with the reason in the thread's
 * last-error value. A record goes back to its free export:
 *
 *   CpuSetInfoArray          OstrelFreeCpuSetInfoArray
 *   CpuSetConflictInfoArray  OstrelFreeCpuSetConflictInfoArray
 *   ThreadInfoArray          OstrelFreeThreadInfoArray
 *   AffinityConflictReport   OstrelFreeAffinityConflictReport
 *   ResetAllMasksResult      OstrelFreeResetAllMasksResult
 *   UsageExAllResult         FreeUsageExAll
 *
 * The three counted-array free exports are one routine, and so are the two
 * flat-record ones: any of the first three frees any counted array. All five
 * accept null. Strings inside records stay valid after the record is freed,
 * until the library is unloaded; the caller never frees them.
 *
 * State between calls: OstrelQueryProcessThreads keeps, for the one process it
 * was last called for, an open handle and the previous CPU time of each thread
 * (under a lock; any thread may call it). Init and GetUsageExAll keep the
 * previous CPU time of every process without a lock: call them from one
 * thread, never at the same time. All of it, the pooled strings and the
 * powrprof.dll reference taken by OstrelSetHighPerformancePowerPlan are given
 * back when the library is unloaded: FreeLibrary leaves no handle, TLS slot,
 * thread or heap block behind.
 *
 * Times are in 100-ns units, as the system reports them.
 *
 * Working memory: when a buffer that an export needs for its own work (the
 * CPU-set list, the ID list, the ID-to-index map) cannot be allocated, a
 * status export returns CPUPLACE_ERROR_NOT_ENOUGH_MEMORY (8) and a record
 * export returns null with last error CPUPLACE_ERROR_OUTOFMEMORY (14), the
 * same as for the record itself. Nothing is changed in that case.
 *
 * Masks: an affinity mask is the system's own (bit i = logical processor i
 * of the group). A CPU-set index mask is an array of 64-bit words in which
 * bit i % 64 of word i / 64 stands for the i-th CPU set of the system list
 * ordered by processor group, then logical processor.
 */
#ifndef CPUPLACE_H
#define CPUPLACE_H

#include <stddef.h>
#include <stdint.h>

/* The version of cpuplace.dll, the same as its VERSIONINFO resource. */
#define CPUPLACE_VERSION_MAJOR 1
#define CPUPLACE_VERSION_MINOR 0
#define CPUPLACE_VERSION_PATCH 0
#define CPUPLACE_VERSION "1.0.0"

#if defined(_WIN32) && defined(CPUPLACE_BUILDING)
#define CPUPLACE_API __declspec(dllexport)
#elif defined(_WIN32)
#define CPUPLACE_API __declspec(dllimport)
#else
#define CPUPLACE_API
#endif

/* Status codes that the library produces itself; any other non-zero value is
 * the code a failing system call left. */
#define CPUPLACE_OK 0u
#define CPUPLACE_ERROR_NOT_ENOUGH_MEMORY 8u         /* a working buffer could not be allocated */
#define CPUPLACE_ERROR_OUTOFMEMORY 14u              /* last error: a record or working buffer */
#define CPUPLACE_ERROR_READ_FAULT 30u               /* GetUsageExAll: snapshot failed, no converter */
#define CPUPLACE_ERROR_GEN_FAILURE 31u              /* CPU sets unreadable, no system code */
#define CPUPLACE_ERROR_INVALID_PARAMETER 87u        /* rejected argument */
#define CPUPLACE_ERROR_CALL_NOT_IMPLEMENTED 120u    /* the system function is not available */
#define CPUPLACE_ERROR_INSUFFICIENT_BUFFER 122u     /* a list kept changing size */
#define CPUPLACE_ERROR_PROC_NOT_FOUND 127u          /* NtQuerySystemInformation is not available */
#define CPUPLACE_ERROR_NOT_FOUND 1168u              /* the process is not in the system snapshot */
#define CPUPLACE_ERROR_INTERNAL_ERROR 1359u         /* an unexpected internal failure */
#define CPUPLACE_ERROR_CPU_SET_CONFLICT 0xE0170001u /* a CPU set is allocated to another process */

#ifdef __cplusplus
extern "C" {
#endif

/* One CPU set of the system list, in the system's own order. */
typedef struct CpuSetInfo {
  uint32_t Id;
  uint8_t EfficiencyClass;
  uint8_t NumaNodeIndex;
  uint8_t LogicalProcessorIndex; /* within its group (the group is not carried) */
  uint8_t Reserved;              /* always 0 */
} CpuSetInfo;

/* Counted array; free with OstrelFreeCpuSetInfoArray. Items is null when
 * Count is 0. */
typedef struct CpuSetInfoArray {
  uint32_t Count;
  CpuSetInfo* Items;
} CpuSetInfoArray;

/* One CPU set as the target process sees it, in the system's order. Each flag
 * is 0 or 1; AllocatedElsewhere = Allocated and not AllocatedToTargetProcess. */
typedef struct CpuSetConflictInfo {
  uint32_t Id;
  uint8_t LogicalProcessorIndex;
  uint8_t LastLevelCacheIndex;
  uint8_t NumaNodeIndex;
  uint8_t Parked;
  uint8_t Allocated;
  uint8_t AllocatedToTargetProcess;
  uint8_t AllocatedElsewhere;
  uint8_t Reserved; /* always 0 */
} CpuSetConflictInfo;

/* Counted array; free with OstrelFreeCpuSetConflictInfoArray. Items is null
 * when Count is 0. */
typedef struct CpuSetConflictInfoArray {
  uint32_t Count;
  CpuSetConflictInfo* Items;
} CpuSetConflictInfoArray;

/* Flat record; free with OstrelFreeAffinityConflictReport. The masks compare
 * affinity bits (logical processors of a group) with CPU-set index bits bit
 * for bit; on one group numbered without gaps the two coincide. */
typedef struct AffinityConflictReport {
  uint32_t Version;                        /* always 1 */
  uint64_t SystemCpuSetMask;               /* bit i for each CPU-set index i < 64 */
  uint64_t ProcessAffinityMask;            /* the process's affinity mask */
  uint64_t DefaultCpuSetMask;              /* default CPU sets, one index word; 0 when none or unread */
  uint32_t ThreadCount;                    /* threads of the process in the snapshot */
  uint32_t ThreadsAffinityOutsideProcess;  /* group affinity with a bit outside ProcessAffinityMask */
  uint32_t ThreadsSelectedOutsideAffinity; /* selected CPU sets with a bit outside ProcessAffinityMask */
  uint32_t ThreadsSelectedOutsideDefault;  /* selected CPU sets with a bit outside a non-zero DefaultCpuSetMask */
  uint32_t DefaultOutsideAffinity;         /* 1: DefaultCpuSetMask non-zero and disjoint from the affinity */
} AffinityConflictReport;

/* Flat record; free with OstrelFreeResetAllMasksResult. */
typedef struct ResetAllMasksResult {
  uint32_t LastError;    /* code of the last failure, 0 when nothing failed */
  uint32_t ThreadCount;  /* threads of the process found in the snapshot */
  uint32_t FailureCount; /* failed thread operations (up to 2 per thread) */
} ResetAllMasksResult;

/* ThreadInfo.Flags */
#define CPUPLACE_THREAD_MAIN 0x01u            /* the thread with the earliest non-zero create time */
#define CPUPLACE_THREAD_BUSIEST 0x02u         /* the largest CpuTimeDelta (all of them on a tie) */
#define CPUPLACE_THREAD_HAS_DESCRIPTION 0x04u /* Description is not empty */

/* One thread of OstrelQueryProcessThreads, in the system's order. */
typedef struct ThreadInfo {
  uint32_t ThreadId;
  uint64_t GroupAffinityMask;  /* within AffinityGroup; 0 if not read */
  uint64_t SelectedCpuSetMask; /* selected CPU sets, one index word; 0 when none or not read */
  uint16_t AffinityGroup;
  uint16_t IdealProcessorGroup;
  uint8_t IdealProcessorNumber;
  uint8_t Flags;              /* CPUPLACE_THREAD_* */
  uint64_t UserTime;          /* since the thread started */
  uint64_t KernelTime;        /* since the thread started */
  uint64_t CpuTimeDelta;      /* UserTime + KernelTime since the previous call (0 if it went down) */
  double CpuUsagePercent;     /* CpuTimeDelta * 100 / SystemBusyTimeDelta; 0.0 when either is 0 */
  const wchar_t* Description; /* pooled, never null; empty when the thread has none */
} ThreadInfo;

/* Counted array; free with OstrelFreeThreadInfoArray. Threads is null when
 * Count is 0. Status: 0; 127 (NtQuerySystemInformation missing), the
 * snapshot's NTSTATUS, 1168 (no such process) or 14 (records not allocated),
 * all without records; or, with records, the code of the last per-thread
 * query that failed (its fields stay 0). */
typedef struct ThreadInfoArray {
  uint32_t Count;
  ThreadInfo* Threads;
  uint64_t SystemBusyTimeDelta; /* CPU time of all but the idle process since the previous call; 0 on the first */
  uint32_t Status;
} ThreadInfoArray;

/* Free with FreeUsageExAll. The three usage arrays are ProcessCount long,
 * ordered by usage, largest first; the two known-process arrays are
 * KnownProcessCount long, in no particular order. An array whose count is 0
 * may be null. The names are pooled and never null. */
typedef struct UsageExAllResult {
  double TotalCpuUsagePercent; /* busy share of all CPU time since the previous sample */
  uint32_t ProcessCount;
  uint32_t KnownProcessCount;
  double* UsagePercents;
  uint32_t* ProcessIds;
  uint32_t* AccessErrors; /* 0 when the process could be opened to set information, else that error */
  uint32_t* KnownProcessIds;
  const wchar_t** KnownProcessNames;
} UsageExAllResult;

#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L)
#ifdef __cplusplus
#define CPUPLACE_STATIC_ASSERT static_assert
#else
#define CPUPLACE_STATIC_ASSERT _Static_assert
#endif
#if defined(_WIN64) || defined(__x86_64__)
CPUPLACE_STATIC_ASSERT(sizeof(CpuSetInfo) == 8, "CpuSetInfo is 8 bytes");
CPUPLACE_STATIC_ASSERT(offsetof(CpuSetInfo, EfficiencyClass) == 4, "CpuSetInfo.EfficiencyClass");
CPUPLACE_STATIC_ASSERT(offsetof(CpuSetInfo, NumaNodeIndex) == 5, "CpuSetInfo.NumaNodeIndex");
CPUPLACE_STATIC_ASSERT(offsetof(CpuSetInfo, LogicalProcessorIndex) == 6, "CpuSetInfo.LogicalProcessorIndex");
CPUPLACE_STATIC_ASSERT(offsetof(CpuSetInfo, Reserved) == 7, "CpuSetInfo.Reserved");
CPUPLACE_STATIC_ASSERT(sizeof(CpuSetInfoArray) == 16, "CpuSetInfoArray is 16 bytes");
CPUPLACE_STATIC_ASSERT(offsetof(CpuSetInfoArray, Items) == 8, "CpuSetInfoArray.Items");
CPUPLACE_STATIC_ASSERT(sizeof(CpuSetConflictInfo) == 12, "CpuSetConflictInfo is 12 bytes");
CPUPLACE_STATIC_ASSERT(offsetof(CpuSetConflictInfo, LogicalProcessorIndex) == 4,
                       "CpuSetConflictInfo.LogicalProcessorIndex");
CPUPLACE_STATIC_ASSERT(offsetof(CpuSetConflictInfo, Parked) == 7, "CpuSetConflictInfo.Parked");
CPUPLACE_STATIC_ASSERT(offsetof(CpuSetConflictInfo, AllocatedElsewhere) == 10, "CpuSetConflictInfo.AllocatedElsewhere");
CPUPLACE_STATIC_ASSERT(offsetof(CpuSetConflictInfo, Reserved) == 11, "CpuSetConflictInfo.Reserved");
CPUPLACE_STATIC_ASSERT(sizeof(CpuSetConflictInfoArray) == 16, "CpuSetConflictInfoArray is 16 bytes");
CPUPLACE_STATIC_ASSERT(offsetof(CpuSetConflictInfoArray, Items) == 8, "CpuSetConflictInfoArray.Items");
CPUPLACE_STATIC_ASSERT(sizeof(AffinityConflictReport) == 56, "AffinityConflictReport is 56 bytes");
CPUPLACE_STATIC_ASSERT(offsetof(AffinityConflictReport, SystemCpuSetMask) == 8,
                       "AffinityConflictReport.SystemCpuSetMask");
CPUPLACE_STATIC_ASSERT(offsetof(AffinityConflictReport, DefaultCpuSetMask) == 24,
                       "AffinityConflictReport.DefaultCpuSetMask");
CPUPLACE_STATIC_ASSERT(offsetof(AffinityConflictReport, ThreadCount) == 32, "AffinityConflictReport.ThreadCount");
CPUPLACE_STATIC_ASSERT(offsetof(AffinityConflictReport, DefaultOutsideAffinity) == 48,
                       "AffinityConflictReport.DefaultOutsideAffinity");
CPUPLACE_STATIC_ASSERT(sizeof(ResetAllMasksResult) == 12, "ResetAllMasksResult is 12 bytes");
CPUPLACE_STATIC_ASSERT(offsetof(ResetAllMasksResult, FailureCount) == 8, "ResetAllMasksResult.FailureCount");
CPUPLACE_STATIC_ASSERT(sizeof(ThreadInfo) == 72, "ThreadInfo is 72 bytes");
CPUPLACE_STATIC_ASSERT(offsetof(ThreadInfo, GroupAffinityMask) == 8, "ThreadInfo.GroupAffinityMask");
CPUPLACE_STATIC_ASSERT(offsetof(ThreadInfo, SelectedCpuSetMask) == 16, "ThreadInfo.SelectedCpuSetMask");
CPUPLACE_STATIC_ASSERT(offsetof(ThreadInfo, AffinityGroup) == 24, "ThreadInfo.AffinityGroup");
CPUPLACE_STATIC_ASSERT(offsetof(ThreadInfo, IdealProcessorGroup) == 26, "ThreadInfo.IdealProcessorGroup");
CPUPLACE_STATIC_ASSERT(offsetof(ThreadInfo, IdealProcessorNumber) == 28, "ThreadInfo.IdealProcessorNumber");
CPUPLACE_STATIC_ASSERT(offsetof(ThreadInfo, Flags) == 29, "ThreadInfo.Flags");
CPUPLACE_STATIC_ASSERT(offsetof(ThreadInfo, UserTime) == 32, "ThreadInfo.UserTime");
CPUPLACE_STATIC_ASSERT(offsetof(ThreadInfo, CpuTimeDelta) == 48, "ThreadInfo.CpuTimeDelta");
CPUPLACE_STATIC_ASSERT(offsetof(ThreadInfo, CpuUsagePercent) == 56, "ThreadInfo.CpuUsagePercent");
CPUPLACE_STATIC_ASSERT(offsetof(ThreadInfo, Description) == 64, "ThreadInfo.Description");
CPUPLACE_STATIC_ASSERT(sizeof(ThreadInfoArray) == 32, "ThreadInfoArray is 32 bytes");
CPUPLACE_STATIC_ASSERT(offsetof(ThreadInfoArray, Threads) == 8, "ThreadInfoArray.Threads");
CPUPLACE_STATIC_ASSERT(offsetof(ThreadInfoArray, SystemBusyTimeDelta) == 16, "ThreadInfoArray.SystemBusyTimeDelta");
CPUPLACE_STATIC_ASSERT(offsetof(ThreadInfoArray, Status) == 24, "ThreadInfoArray.Status");
CPUPLACE_STATIC_ASSERT(sizeof(UsageExAllResult) == 56, "UsageExAllResult is 56 bytes");
CPUPLACE_STATIC_ASSERT(offsetof(UsageExAllResult, ProcessCount) == 8, "UsageExAllResult.ProcessCount");
CPUPLACE_STATIC_ASSERT(offsetof(UsageExAllResult, UsagePercents) == 16, "UsageExAllResult.UsagePercents");
CPUPLACE_STATIC_ASSERT(offsetof(UsageExAllResult, KnownProcessIds) == 40, "UsageExAllResult.KnownProcessIds");
CPUPLACE_STATIC_ASSERT(offsetof(UsageExAllResult, KnownProcessNames) == 48, "UsageExAllResult.KnownProcessNames");
#endif
#undef CPUPLACE_STATIC_ASSERT
#endif

/* The system's CPU sets (records of type 0) in the system's order, or null:
 * last error 14 when the record cannot be allocated, otherwise what the
 * failing system call left. No CPU sets gives Count 0 and Items null. */
CPUPLACE_API CpuSetInfoArray* OstrelQuerySystemCpuSets(void);

CPUPLACE_API void OstrelFreeCpuSetInfoArray(CpuSetInfoArray* array);
CPUPLACE_API void OstrelFreeCpuSetConflictInfoArray(CpuSetConflictInfoArray* array);
CPUPLACE_API void OstrelFreeThreadInfoArray(ThreadInfoArray* array);
CPUPLACE_API void OstrelFreeAffinityConflictReport(AffinityConflictReport* report);
CPUPLACE_API void OstrelFreeResetAllMasksResult(ResetAllMasksResult* result);

/* Sets the process affinity to mask AND the system mask; when that leaves
 * nothing (mask 0, or only processors the system lacks) the process may run on
 * every processor of the system mask. */
CPUPLACE_API uint32_t OstrelSetProcessAffinityMaskByMask(uint32_t processId, uint64_t mask);

/* Sets the thread affinity to mask as given (the system rejects bits outside
 * the process mask); on success stores the previous mask through previousMask
 * unless it is null. */
CPUPLACE_API uint32_t OstrelSetThreadAffinityMaskByMask(uint32_t threadId, uint64_t mask, uint64_t* previousMask);

/* Writes the process and system affinity masks; 87 when either pointer is null
 * (nothing written); both outputs are 0 after any other failure. */
CPUPLACE_API uint32_t OstrelGetProcessAffinityMask(uint32_t processId, uint64_t* processMask, uint64_t* systemMask);

/* Makes the lowest set bit of mask (logical processor n of group 0) the
 * thread's ideal processor; 120 when the system lacks the function, 87 for
 * mask 0, both before the thread is opened. */
CPUPLACE_API uint32_t OstrelSetThreadIdealProcessorByMask(uint32_t threadId, uint64_t mask);

/* Sets the process default CPU sets from an index mask of maskCount words.
 * Null, maskCount 0 or all-zero words clear them; words beyond the system's
 * CPU sets are ignored; a non-empty mask with no valid bit gives 87;
 * CPUPLACE_ERROR_CPU_SET_CONFLICT when a requested CPU set is allocated to
 * another process (nothing changed); 31 when the CPU sets cannot be read and
 * the system left no code. */
CPUPLACE_API uint32_t OstrelSetProcessDefaultCpuSetsByMask(uint32_t processId, const uint64_t* masks,
                                                           uint32_t maskCount);

/* Fills maskCount words with the process default CPU sets as an index mask
 * (all zero when it has none); CPU sets beyond the words are dropped silently.
 * 120 when the system lacks GetProcessDefaultCpuSets and 87 for null or
 * maskCount 0, both with the words left as they were; after any other
 * failure the words are all zero. */
CPUPLACE_API uint32_t OstrelGetProcessDefaultCpuSetsMask(uint32_t processId, uint64_t* masks, uint32_t maskCount);

/* Sets the thread selected CPU sets from an index mask. Bits beyond the
 * system's CPU sets are dropped; when nothing is left (or the CPU sets cannot
 * be read) the thread's selection is cleared. Never 87. */
CPUPLACE_API uint32_t OstrelSetThreadSelectedCpuSetsByMask(uint32_t threadId, const uint64_t* masks,
                                                           uint32_t maskCount);

/* Fills maskCount words with the thread selected CPU sets as an index mask
 * (all zero when it has none). 120 when the system lacks
 * GetThreadSelectedCpuSets and 87 for null or maskCount 0, both with the
 * words left as they were; after any other failure the words are all zero. */
CPUPLACE_API uint32_t OstrelGetThreadSelectedCpuSetsMask(uint32_t threadId, uint64_t* masks, uint32_t maskCount);

/* Sets the priority class of level 0-5 (idle, below normal, normal, above
 * normal, high, realtime) on the process and the matching thread priority
 * (-15, -1, 0, 1, 2, 15) on each of its threads; 87 for any other level before
 * anything is opened; the class error before any thread is touched; else the
 * code of the last thread that failed, or 0. */
CPUPLACE_API uint32_t OstrelSetProcessAndThreadsPriority(uint32_t processId, uint32_t level);

/* Passes {Version 1, controlMask, stateMask} to the process's power-throttling
 * state; 120 when the system lacks SetProcessInformation, else the failing
 * call's code or 0. */
CPUPLACE_API uint32_t OstrelSetProcessPowerThrottling(uint32_t processId, uint32_t controlMask, uint32_t stateMask);

/* Passes {Version 1, controlMask, stateMask} to the thread's power-throttling
 * state; 120 when the system lacks SetThreadInformation, else the failing
 * call's code or 0. */
CPUPLACE_API uint32_t OstrelSetThreadPowerThrottling(uint32_t threadId, uint32_t controlMask, uint32_t stateMask);

/* Activates the high-performance power scheme and returns what
 * PowerSetActiveScheme returned; the load error when powrprof.dll cannot be
 * loaded from the system folder, 120 when it lacks the function. */
CPUPLACE_API uint32_t OstrelSetHighPerformancePowerPlan(void);

/* The CPU sets as the process sees them (mask 0: all; else the group-0 logical
 * processors whose affinity bit is set), or null: last error 120 (function
 * missing), 14 (allocation) or what the failing open or read left; last error
 * 0 with every record. */
CPUPLACE_API CpuSetConflictInfoArray* OstrelQueryCpuSetConflictsByMask(uint32_t processId, uint64_t mask);

/* The process's affinity, default CPU sets and every thread's placement
 * compared, or null: last error 14 (allocation) or what the failing step
 * left; a thread that cannot be read is only counted in ThreadCount. */
CPUPLACE_API AffinityConflictReport* OstrelCheckAffinityConflicts(uint32_t processId);

/* Gives the process and each of its threads the full system affinity and no
 * default or selected CPU sets, and reports counts and the last error in the
 * record; null only when the record cannot be allocated (last error 14). */
CPUPLACE_API ResetAllMasksResult* OstrelResetAllAffinityMasks(uint32_t processId);

/* Gives every thread of the process the CPU sets of a one-word index mask (0,
 * or no bit below the number of CPU sets: clears the selections); 120 when
 * the system lacks the function, the error of the CPU-set list's read when a
 * non-zero mask cannot be translated (no thread touched), else the code of
 * the last thread that failed, or 0 (also when the process has no threads). */
CPUPLACE_API uint32_t OstrelBindAllThreadsToCpuSet(uint32_t processId, uint64_t mask);

/* One record per thread of the process with its times, the CPU time used since
 * the previous call for the same process and the flags; null only when the
 * header cannot be allocated (last error 14), every other failure is in
 * Status. */
CPUPLACE_API ThreadInfoArray* OstrelQueryProcessThreads(uint32_t processId);

/* Stores the usage threshold (a percentage) and takes the first usage sample;
 * 0, 127 (NtQuerySystemInformation missing) or the snapshot's NTSTATUS. */
CPUPLACE_API uint32_t Init(double threshold);

/* Takes a usage sample and reports the interval since the previous one (user
 * processes at or above the threshold, largest first, and every known
 * process), or null: last error the converted NTSTATUS of a failed snapshot
 * (30 without the converter) or of STATUS_NO_MEMORY (14 without it). */
CPUPLACE_API UsageExAllResult* GetUsageExAll(void);

/* Frees the five arrays (not the names) and the result; null is allowed. */
CPUPLACE_API void FreeUsageExAll(UsageExAllResult* result);

#ifdef __cplusplus
}
#endif

#endif
