#include "placement/priority.h"

#include "frame/entry_points.h"
#include "frame/status.h"
#include "placement/thread_walk.h"
#include "scoped_handle.h"

namespace cpuplace {

using win::ScopedHandle;

namespace {

// GUID_MIN_POWER_SAVINGS, the high-performance scheme.
constexpr GUID kHighPerformanceScheme = {0x8C5E7FDA, 0xE8BF, 0x4A96, {0x9A, 0x85, 0xA6, 0xE2, 0x3A, 0x8C, 0x63, 0x5C}};

HMODULE LoadFromSystemFolder(const wchar_t* name) {
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}
FARPROC SystemProcAddress(HMODULE module, const char* name) { return GetProcAddress(module, name); }

}  // namespace

std::optional<PriorityLevel> PriorityForLevel(std::uint32_t level) {
  static constexpr PriorityLevel kLevels[] = {
      {IDLE_PRIORITY_CLASS, THREAD_PRIORITY_IDLE},     {BELOW_NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_BELOW_NORMAL},
      {NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_NORMAL}, {ABOVE_NORMAL_PRIORITY_CLASS, THREAD_PRIORITY_ABOVE_NORMAL},
      {HIGH_PRIORITY_CLASS, THREAD_PRIORITY_HIGHEST},  {REALTIME_PRIORITY_CLASS, THREAD_PRIORITY_TIME_CRITICAL},
  };
  if (level >= std::size(kLevels)) return std::nullopt;
  return kLevels[level];
}

std::uint32_t SetProcessAndThreadsPriority(std::uint32_t processId, std::uint32_t level) {
  const auto priority = PriorityForLevel(level);
  if (!priority) return kInvalidParameter;
  ScopedHandle process(OpenProcess(kPriorityProcessRights, FALSE, processId));
  if (!process) return GetLastError();
  if (!SetPriorityClass(process.get(), priority->priorityClass)) return GetLastError();
  std::uint32_t result = kOk;
  const DWORD walk = ForEachThreadOfProcess(processId, [&](DWORD threadId) {
    ScopedHandle thread(OpenThread(kPriorityThreadRights, FALSE, threadId));
    if (!thread) {
      result = GetLastError();
      return;
    }
    if (!SetThreadPriority(thread.get(), priority->threadPriority)) result = GetLastError();
  });
  return walk != 0 ? walk : result;
}

std::uint32_t SetProcessPowerThrottling(std::uint32_t processId, std::uint32_t controlMask, std::uint32_t stateMask) {
  const auto set = entryPoints.setProcessInformation;
  if (set == nullptr) return kCallNotImplemented;
  ScopedHandle process(OpenProcess(kThrottleProcessRights, FALSE, processId));
  if (!process) return GetLastError();
  PROCESS_POWER_THROTTLING_STATE state{
      .Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION, .ControlMask = controlMask, .StateMask = stateMask};
  if (!set(process.get(), ProcessPowerThrottling, &state, sizeof state)) return GetLastError();
  return kOk;
}

std::uint32_t SetThreadPowerThrottling(std::uint32_t threadId, std::uint32_t controlMask, std::uint32_t stateMask) {
  const auto set = entryPoints.setThreadInformation;
  if (set == nullptr) return kCallNotImplemented;
  ScopedHandle thread(OpenThread(kThrottleThreadRights, FALSE, threadId));
  if (!thread) return GetLastError();
  THREAD_POWER_THROTTLING_STATE state{
      .Version = THREAD_POWER_THROTTLING_CURRENT_VERSION, .ControlMask = controlMask, .StateMask = stateMask};
  if (!set(thread.get(), ThreadPowerThrottling, &state, sizeof state)) return GetLastError();
  return kOk;
}

namespace {
// The process-wide binding, filled only through the system loader: its
// reference to powrprof.dll is given back when the library is unloaded, so
// that each load and unload leaves the module's count as it found it.
struct ProcessBinding {
  PowerPlanBinding binding;
  ProcessBinding() = default;
  ProcessBinding(const ProcessBinding&) = delete;
  ProcessBinding& operator=(const ProcessBinding&) = delete;
  ~ProcessBinding() {
    if (HMODULE module = binding.module.load(std::memory_order_acquire)) FreeLibrary(module);
  }
};
ProcessBinding processBinding;
}  // namespace

PowerPlanBinding& ProcessPowerPlanBinding() { return processBinding.binding; }

const ModuleLoader& SystemModuleLoader() {
  static constexpr ModuleLoader loader{&LoadFromSystemFolder, &SystemProcAddress};
  return loader;
}

std::uint32_t SetHighPerformancePowerPlan(PowerPlanBinding& binding, const ModuleLoader& loader) {
  PowerSetActiveSchemeFn setScheme = binding.setActiveScheme.load(std::memory_order_acquire);
  if (setScheme == nullptr) {
    HMODULE module = binding.module.load(std::memory_order_acquire);
    if (module == nullptr) {
      module = loader.load(L"powrprof.dll");
      if (module == nullptr) return GetLastError();
      binding.module.store(module, std::memory_order_release);
    }
    setScheme = reinterpret_cast<PowerSetActiveSchemeFn>(
        reinterpret_cast<void*>(loader.procAddress(module, "PowerSetActiveScheme")));
    if (setScheme == nullptr) return kCallNotImplemented;
    binding.setActiveScheme.store(setScheme, std::memory_order_release);
  }
  return setScheme(nullptr, &kHighPerformanceScheme);
}

}  // namespace cpuplace
