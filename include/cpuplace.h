/*
 * cpuplace: where processes and threads run - CPU sets, affinity masks and
 * ideal processors.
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
 *
 * The three counted-array free exports are one routine, and so are the two
 * flat-record ones: any of the first three frees any counted array. All five
 * accept null. Strings inside records stay valid after the record is freed,
 * until the library is unloaded.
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
#define CPUPLACE_ERROR_GEN_FAILURE 31u              /* CPU sets unreadable, no system code */
#define CPUPLACE_ERROR_INVALID_PARAMETER 87u        /* rejected argument */
#define CPUPLACE_ERROR_CALL_NOT_IMPLEMENTED 120u    /* the system function is not available */
#define CPUPLACE_ERROR_INSUFFICIENT_BUFFER 122u     /* a list kept changing size */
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

/* Records of later exports; declared here so that the free exports have their
 * types. Each counted array starts with the same Count and Items pair. */
typedef struct CpuSetConflictInfoArray CpuSetConflictInfoArray;
typedef struct ThreadInfoArray ThreadInfoArray;
typedef struct AffinityConflictReport AffinityConflictReport;
typedef struct ResetAllMasksResult ResetAllMasksResult;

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
 * (all zero when it has none); 87 for null or maskCount 0. The words are all
 * zero after any failure; CPU sets beyond the words are dropped silently. */
CPUPLACE_API uint32_t OstrelGetProcessDefaultCpuSetsMask(uint32_t processId, uint64_t* masks, uint32_t maskCount);

/* Sets the thread selected CPU sets from an index mask. Bits beyond the
 * system's CPU sets are dropped; when nothing is left (or the CPU sets cannot
 * be read) the thread's selection is cleared. Never 87. */
CPUPLACE_API uint32_t OstrelSetThreadSelectedCpuSetsByMask(uint32_t threadId, const uint64_t* masks,
                                                           uint32_t maskCount);

/* Fills maskCount words with the thread selected CPU sets as an index mask
 * (all zero when it has none); 87 for null or maskCount 0; words all zero
 * after any failure. */
CPUPLACE_API uint32_t OstrelGetThreadSelectedCpuSetsMask(uint32_t threadId, uint64_t* masks, uint32_t maskCount);

#ifdef __cplusplus
}
#endif

#endif
