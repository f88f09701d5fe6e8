/* The public header compiles as C and its layouts hold there too. */
#include "cpuplace.h"

size_t CpuplaceHeaderCheckFromC(void) {
  CpuSetInfoArray array = {0, NULL};
  ThreadInfo thread = {0};
  UsageExAllResult usage = {0};
  thread.Description = usage.KnownProcessNames != NULL ? usage.KnownProcessNames[0] : NULL;
  return sizeof array + sizeof(CpuSetInfo) + sizeof thread + sizeof usage + sizeof(CpuSetConflictInfo) +
         sizeof(AffinityConflictReport) + sizeof(ResetAllMasksResult) + sizeof(ThreadInfoArray);
}
