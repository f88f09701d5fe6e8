#include "frame/entry_points.h"

namespace cpuplace {

EntryPoints entryPoints{.importedGetSystemCpuSetInformation = &::GetSystemCpuSetInformation};

namespace {

HMODULE SystemModuleHandle(const wchar_t* name) { return GetModuleHandleW(name); }
FARPROC SystemProcAddress(HMODULE module, const char* name) { return GetProcAddress(module, name); }

template <typename Function>
Function Cast(FARPROC address) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

// Stores `name` from `first`, or from `second` when `first` is missing or
// lacks it; null when neither has it.
template <typename Function>
void Bind(Function& slot, const ModuleLookup& lookup, HMODULE first, HMODULE second, const char* name) {
  FARPROC address = first != nullptr ? lookup.procAddress(first, name) : nullptr;
  if (address == nullptr && second != nullptr) address = lookup.procAddress(second, name);
  slot = Cast<Function>(address);
}

}  // namespace

const ModuleLookup& SystemModuleLookup() {
  static constexpr ModuleLookup lookup{&SystemModuleHandle, &SystemProcAddress};
  return lookup;
}

void ResolveEntryPoints(EntryPoints& t, const ModuleLookup& lookup) {
  HMODULE kernel32 = lookup.moduleHandle(L"kernel32.dll");
  HMODULE kernelBase = lookup.moduleHandle(L"KernelBase.dll");
  Bind(t.setProcessDefaultCpuSets, lookup, kernel32, kernelBase, "SetProcessDefaultCpuSets");
  Bind(t.getProcessDefaultCpuSets, lookup, kernel32, kernelBase, "GetProcessDefaultCpuSets");
  Bind(t.setThreadSelectedCpuSets, lookup, kernel32, kernelBase, "SetThreadSelectedCpuSets");
  Bind(t.getThreadSelectedCpuSets, lookup, kernel32, kernelBase, "GetThreadSelectedCpuSets");
  Bind(t.setProcessInformation, lookup, kernel32, kernelBase, "SetProcessInformation");
  Bind(t.setThreadInformation, lookup, kernel32, kernelBase, "SetThreadInformation");
  Bind(t.setThreadIdealProcessorEx, lookup, kernel32, kernelBase, "SetThreadIdealProcessorEx");
  Bind(t.getThreadGroupAffinity, lookup, kernel32, kernelBase, "GetThreadGroupAffinity");
  Bind(t.getSystemCpuSetInformation, lookup, kernel32, kernelBase, "GetSystemCpuSetInformation");
}

void ResolveThreadQueryEntryPoints(EntryPoints& t, const ModuleLookup& lookup) {
  HMODULE kernel32 = lookup.moduleHandle(L"kernel32.dll");
  HMODULE kernelBase = lookup.moduleHandle(L"KernelBase.dll");
  if (t.getThreadIdealProcessorEx == nullptr) {
    Bind(t.getThreadIdealProcessorEx, lookup, kernel32, kernelBase, "GetThreadIdealProcessorEx");
  }
  if (t.getThreadDescription == nullptr) {
    Bind(t.getThreadDescription, lookup, kernelBase, kernel32, "GetThreadDescription");
  }
}

void BindEntryPointsAtLoad(EntryPoints& t, const ModuleLookup& lookup) {
  if (HMODULE ntdll = lookup.moduleHandle(L"ntdll.dll"); ntdll != nullptr) {
    t.rtlNtStatusToDosError = Cast<RtlNtStatusToDosErrorFn>(lookup.procAddress(ntdll, "RtlNtStatusToDosError"));
    t.ntQuerySystemInformation =
        Cast<NtQuerySystemInformationFn>(lookup.procAddress(ntdll, "NtQuerySystemInformation"));
  }
  ResolveEntryPoints(t, lookup);
  ResolveThreadQueryEntryPoints(t, lookup);
}

}  // namespace cpuplace
