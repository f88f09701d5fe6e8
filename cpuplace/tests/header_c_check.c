/* The public header compiles as C and its layouts hold there too. */
#include "cpuplace.h"

size_t CpuplaceHeaderCheckFromC(void) {
  CpuSetInfoArray array = {0, NULL};
  return sizeof array + sizeof(CpuSetInfo);
}
