#pragma once
// How much CPU a process gets rather than where it runs: priority of a process
// and all its threads, power throttling, the high-performance power plan.
// Each function is the export of the same name without the prefix and returns
// 0 or a Win32 error code; every handle it opens is closed on every path.
#include <windows.h>
#include <powrprof.h>

#include <atomic>
#include <cstdint>
#include <optional>

#include "win_declarations.h"

namespace cpuplace {

inline constexpr std::uint32_t kPriorityProcessRights = 0x1200;  // query limited | set information
inline constexpr std::uint32_t kPriorityThreadRights = 0x0820;   // query limited | set information
inline constexpr std::uint32_t kThrottleProcessRights = 0x0200;  // set information
inline constexpr std::uint32_t kThrottleThreadRights = 0x0400;   // set limited information

struct PriorityLevel {
  DWORD priorityClass;
  int threadPriority;
};

// Levels 0-5: idle, below normal, normal, above normal, high, realtime; any
// other level has none.
std::optional<PriorityLevel> PriorityForLevel(std::uint32_t level);

// Returns 87 for an unknown level (nothing opened); the open or class error
// (no thread touched); the snapshot error; else the code of the last thread
// that could not be opened or set, or 0. The class stays set when threads fail.
std::uint32_t SetProcessAndThreadsPriority(std::uint32_t processId, std::uint32_t level);

// Returns 120 when the entry point is unbound, else 0 or the failing call's
// code; the masks are passed as given, with version 1.
std::uint32_t SetProcessPowerThrottling(std::uint32_t processId, std::uint32_t controlMask, std::uint32_t stateMask);
std::uint32_t SetThreadPowerThrottling(std::uint32_t threadId, std::uint32_t controlMask, std::uint32_t stateMask);

// The powrprof module and its PowerSetActiveScheme, filled on first use. Two
// first calls at once may both fill it, with the same values; the fields are
// atomic so that this race is harmless. The process-wide binding frees the
// module when the library is unloaded; others release nothing.
using PowerSetActiveSchemeFn = decltype(&::PowerSetActiveScheme);  // bound by name, never imported
struct PowerPlanBinding {
  std::atomic<HMODULE> module{nullptr};
  std::atomic<PowerSetActiveSchemeFn> setActiveScheme{nullptr};
};

// The process-wide binding.
PowerPlanBinding& ProcessPowerPlanBinding();

// How the binding loads its module; the real one loads powrprof.dll from the
// system folder only, so a file of that name beside the host is never loaded.
struct ModuleLoader {
  HMODULE (*load)(const wchar_t* name);
  FARPROC (*procAddress)(HMODULE module, const char* name);
};
const ModuleLoader& SystemModuleLoader();

// Returns PowerSetActiveScheme(null, high-performance scheme) unchanged; the
// load error when powrprof cannot be loaded; 120 when it lacks the function
// (the module stays loaded and the name is looked up again next time).
std::uint32_t SetHighPerformancePowerPlan(PowerPlanBinding& binding, const ModuleLoader& loader);

}  // namespace cpuplace
