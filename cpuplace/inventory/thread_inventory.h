#pragma once
// The per-thread inventory of one process (OstrelQueryProcessThreads): times
// from the system process snapshot, details from one thread handle each. For
// the process it was last called for, the state keeps an open handle and the
// previous CPU time of every thread it listed; a thread no longer listed and
// another process drop that state.
#include <windows.h>

#include <cstdint>
#include <unordered_map>

#include "cpuplace.h"
#include "frame/entry_points.h"
#include "frame/string_pool.h"
#include "scoped_handle.h"

namespace cpuplace {

inline constexpr std::uint32_t kInventoryThreadRights = 0x0800;  // query limited

struct CachedThread {
  win::ScopedHandle handle;                   // null when the thread could not be opened
  const wchar_t* description = kEmptyString;  // pooled, read once when the thread was first seen
};

// Every field is read and written with `lock` held. Lock order: this lock may
// be held while ThreadDescriptionPool's lock is taken, never the reverse.
struct ThreadInventoryState {
  SRWLOCK lock = SRWLOCK_INIT;
  std::uint32_t lastProcessId = 0;
  std::unordered_map<std::uint32_t, CachedThread> handleCache;           // the threads of the last call
  std::unordered_map<std::uint32_t, std::uint64_t> previousThreadTimes;  // of the threads in handleCache
  std::int64_t savedTotal = 0;  // all processes' CPU time at the previous call; 0 = none
  std::int64_t savedIdle = 0;   // the idle process's CPU time at the previous call; 0 = none
};

// The process-wide state behind the export; destroyed (handles closed) at unload.
ThreadInventoryState& ProcessThreadInventory();

// Returns the header, or null with last error 14 when it cannot be allocated;
// every other outcome is in Status (see cpuplace.h). `lookup` re-binds the two
// thread-query entry points that are still null, as each call does. Throws
// std::bad_alloc when a working buffer cannot be allocated, having released
// the header.
ThreadInfoArray* QueryProcessThreads(ThreadInventoryState& state, const ModuleLookup& lookup, std::uint32_t processId);

}  // namespace cpuplace
