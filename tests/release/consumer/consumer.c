/* A host program as a Microsoft-toolchain host is built against the installed
 * release: the installed headers, the MSVC import libraries (the DLLs are
 * bound at load time, no LoadLibrary), no C runtime of its own. It calls a few
 * exports of each DLL, prints one line per failed check and exits 0 when all
 * pass. */
#include <stddef.h>
#include <stdint.h>

#include "cpuplace.h"
#include "memprobe.h"

#if MEMPROBE_VERSION_MAJOR != 1 || CPUPLACE_VERSION_MAJOR != 1
#error "the installed headers are not version 1"
#endif

__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size, unsigned long* written,
                                              void* overlapped);
__declspec(dllimport) unsigned long __stdcall GetCurrentProcessId(void);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

int _fltused = 0;
static int failures = 0;

static void Print(const char* text) {
  unsigned long n = 0;
  unsigned long written = 0;
  while (text[n] != '\0') ++n;
  WriteFile(GetStdHandle((unsigned long)-11), text, n, &written, NULL);
}

static void Check(int ok, const char* what) {
  if (!ok) {
    Print("FAILED: ");
    Print(what);
    Print("\n");
    ++failures;
  }
}

static int SameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

void ConsumerMain(void) {
  Check(SameText(MEMPROBE_VERSION, "1.0.0") && SameText(CPUPLACE_VERSION, "1.0.0"), "the headers' version is 1.0.0");

  Check(TestGetTscFrequency() > 0.0, "TestGetTscFrequency() > 0");
  int32_t l1 = -1, l2 = -1, l3 = -1;
  GetProcessorCacheInfo(&l1, &l2, &l3);
  Check(l1 >= 0 && l2 >= 0 && l3 >= 0, "GetProcessorCacheInfo fills all three sizes");
  Check(MeasureLatency(1, 1, -1, 7) > 0.0, "MeasureLatency(1 MiB) > 0");

  CpuSetInfoArray* sets = OstrelQuerySystemCpuSets();
  Check(sets != NULL, "OstrelQuerySystemCpuSets() returns a record");
  OstrelFreeCpuSetInfoArray(sets);
  uint64_t mine = 0, system = 0;
  Check(OstrelGetProcessAffinityMask((uint32_t)GetCurrentProcessId(), &mine, &system) == CPUPLACE_OK,
        "OstrelGetProcessAffinityMask() == 0");
  Check(mine != 0 && (mine & ~system) == 0, "the process mask is a non-empty part of the system mask");

  Print(failures == 0 ? "consumer: all checks passed\n" : "consumer: checks failed\n");
  ExitProcess(failures == 0 ? 0u : 1u);
}
