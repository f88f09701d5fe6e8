#pragma once
// The operating-system functions that cpuplace binds by name when it is
// loaded. Each is null until bound; an export that needs a null one reports
// 120. This table is also where tests put a fake machine: they overwrite
// entries, and restore them, through the same struct.
#include <windows.h>

#include "win_declarations.h"

namespace cpuplace {

using NtStatus = LONG;
using RtlNtStatusToDosErrorFn = ULONG(WINAPI*)(NtStatus status);
using NtQuerySystemInformationFn = NtStatus(WINAPI*)(ULONG informationClass, PVOID buffer, ULONG length,
                                                     PULONG returnedLength);

struct EntryPoints {
  RtlNtStatusToDosErrorFn rtlNtStatusToDosError;
  NtQuerySystemInformationFn ntQuerySystemInformation;
  decltype(&::SetProcessDefaultCpuSets) setProcessDefaultCpuSets;
  decltype(&::GetProcessDefaultCpuSets) getProcessDefaultCpuSets;
  decltype(&::SetThreadSelectedCpuSets) setThreadSelectedCpuSets;
  decltype(&::GetThreadSelectedCpuSets) getThreadSelectedCpuSets;
  decltype(&::SetProcessInformation) setProcessInformation;
  decltype(&::SetThreadInformation) setThreadInformation;
  decltype(&::SetThreadIdealProcessorEx) setThreadIdealProcessorEx;
  decltype(&::GetThreadGroupAffinity) getThreadGroupAffinity;
  decltype(&::GetSystemCpuSetInformation) getSystemCpuSetInformation;
  decltype(&::GetThreadIdealProcessorEx) getThreadIdealProcessorEx;
  decltype(&::GetThreadDescription) getThreadDescription;
  // Not bound by name: the function linked by ordinary import, which the
  // allocation check before setting process default CPU sets calls. It is in
  // the table only so that a test can stand a fake in for it.
  decltype(&::GetSystemCpuSetInformation) importedGetSystemCpuSetInformation;
};

// The process-wide table. Written at load (and the two thread-query entries
// possibly again, with the same values); only read afterwards.
extern EntryPoints entryPoints;

// How binding finds modules and names; the real one is GetModuleHandleW and
// GetProcAddress. A lookup never loads a module.
struct ModuleLookup {
  HMODULE (*moduleHandle)(const wchar_t* name);
  FARPROC (*procAddress)(HMODULE module, const char* name);
};

// The platform's GetModuleHandleW and GetProcAddress.
const ModuleLookup& SystemModuleLookup();

// Binds the nine entries from setProcessDefaultCpuSets to
// getSystemCpuSetInformation in table order, each from kernel32 first and
// KernelBase second; a name found in neither is stored as null.
void ResolveEntryPoints(EntryPoints& table, const ModuleLookup& lookup);

// Binds getThreadIdealProcessorEx (kernel32, then KernelBase) and
// getThreadDescription (KernelBase, then kernel32), each only while it is null.
void ResolveThreadQueryEntryPoints(EntryPoints& table, const ModuleLookup& lookup);

// The load-time binding: the two ntdll entries (when ntdll is present), then
// ResolveEntryPoints and ResolveThreadQueryEntryPoints. Never fails.
void BindEntryPointsAtLoad(EntryPoints& table, const ModuleLookup& lookup);

}  // namespace cpuplace
