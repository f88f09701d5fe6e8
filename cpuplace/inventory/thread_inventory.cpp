#include "inventory/thread_inventory.h"

#include <cstdlib>
#include <cwchar>
#include <memory>
#include <vector>

#include "frame/free_records.h"
#include "frame/srw_lock.h"
#include "frame/status.h"
#include "inventory/process_snapshot.h"
#include "inventory/system_snapshot.h"
#include "topology/system_cpu_sets.h"

namespace cpuplace {

using win::ScopedHandle;

namespace {

struct FreeCounted {
  void operator()(ThreadInfoArray* p) const { FreeCountedArray(p); }
};

// The pooled description of a thread, or the empty string when there is none,
// the thread has no handle or the entry point is unbound. Takes the
// description pool's lock (the caller may hold the inventory lock).
const wchar_t* ReadDescription(HANDLE thread) {
  const auto get = entryPoints.getThreadDescription;
  if (thread == nullptr || get == nullptr) return kEmptyString;
  PWSTR text = nullptr;
  const HRESULT result = get(thread, &text);
  const wchar_t* description = kEmptyString;
  if (result >= 0 && text != nullptr) {
    description = ThreadDescriptionPool().Intern(text, std::wcslen(text));
    if (description == nullptr) description = kEmptyString;
  }
  if (text != nullptr) LocalFree(text);
  return description;
}

std::uint64_t PreviousTime(const ThreadInventoryState& state, std::uint32_t threadId) {
  const auto found = state.previousThreadTimes.find(threadId);
  return found == state.previousThreadTimes.end() ? 0 : found->second;
}

// Fills the fields read through the thread's handle; returns the code of the
// last query that failed, or 0.
std::uint32_t QueryThreadDetails(HANDLE thread, const CpuSetTopology* topology, ThreadInfo& info) {
  std::uint32_t status = kOk;
  if (const auto groupAffinity = entryPoints.getThreadGroupAffinity; groupAffinity != nullptr) {
    GROUP_AFFINITY affinity{};
    if (groupAffinity(thread, &affinity)) {
      info.AffinityGroup = affinity.Group;
      info.GroupAffinityMask = affinity.Mask;
    } else {
      status = GetLastError();
    }
  }
  if (const auto getSelected = entryPoints.getThreadSelectedCpuSets; getSelected != nullptr && topology != nullptr) {
    ULONG count = 0;
    getSelected(thread, nullptr, 0, &count);
    if (count != 0) {
      std::vector<std::uint32_t> ids(count, 0);
      ULONG returned = 0;
      if (getSelected(thread, reinterpret_cast<PULONG>(ids.data()), count, &returned)) {
        TopologyIdsToIndexMask(*topology, ids.data(), std::min(returned, count), &info.SelectedCpuSetMask, 1);
      } else {
        status = GetLastError();
      }
    }
  }
  if (const auto getIdeal = entryPoints.getThreadIdealProcessorEx; getIdeal != nullptr) {
    PROCESSOR_NUMBER ideal{};
    if (getIdeal(thread, &ideal)) {
      info.IdealProcessorGroup = ideal.Group;
      info.IdealProcessorNumber = ideal.Number;
    } else {
      status = GetLastError();
    }
  }
  return status;
}

}  // namespace

namespace {
// Of namespace scope, not a local static (see ThreadDescriptionPool).
ThreadInventoryState processInventory;
}  // namespace

ThreadInventoryState& ProcessThreadInventory() { return processInventory; }

ThreadInfoArray* QueryProcessThreads(ThreadInventoryState& state, const ModuleLookup& lookup, std::uint32_t processId) {
  ResolveThreadQueryEntryPoints(entryPoints, lookup);
  std::unique_ptr<ThreadInfoArray, FreeCounted> header(
      static_cast<ThreadInfoArray*>(std::calloc(1, sizeof(ThreadInfoArray))));
  if (!header) {
    SetLastError(kOutOfMemory);
    return nullptr;
  }
  if (entryPoints.ntQuerySystemInformation == nullptr) {
    header->Status = kProcNotFound;
    return header.release();
  }
  std::vector<unsigned char> buffer;
  std::size_t length = 0;
  if (const NtStatus status = ReadProcessSnapshotInto(buffer, length); status != 0) {
    header->Status = static_cast<std::uint32_t>(status);
    return header.release();
  }

  std::int64_t total = 0, idle = 0;
  SnapshotProcess target;
  bool found = false;
  ProcessSnapshotReader reader(buffer.data(), length);
  for (SnapshotProcess p; reader.Next(p);) {
    const std::int64_t cpu = AddTimes(p.userTime, p.kernelTime);
    total = AddTimes(total, cpu);
    if (p.processId == 0) idle = cpu;
    if (p.processId == processId) {
      target = p;
      found = true;
    }
  }
  if (!found) {
    header->Status = kNotFound;
    return header.release();
  }

  std::uint64_t busy = 0;
  {
    SharedLock shared(state.lock);
    const std::int64_t dTotal = state.savedTotal != 0 ? total - state.savedTotal : 0;
    const std::int64_t dIdle = state.savedIdle != 0 ? idle - state.savedIdle : 0;
    busy = dTotal > dIdle ? static_cast<std::uint64_t>(dTotal - dIdle) : 0;
  }
  header->SystemBusyTimeDelta = busy;
  const std::uint32_t count = target.threadCount;
  if (count == 0) {
    ExclusiveLock exclusive(state.lock);
    state.savedIdle = idle;
    state.savedTotal = total;
    return header.release();
  }

  std::vector<SnapshotThread> threads(count);
  std::uint32_t mainThread = count;  // none
  for (std::uint32_t i = 0; i < count; ++i) {
    threads[i] = ReadSnapshotThread(target, i);
    const std::int64_t created = threads[i].createTime;
    if (created != 0 && (mainThread == count || created < threads[mainThread].createTime)) mainThread = i;
  }
  auto cpuTime = [&](std::uint32_t i) {
    return static_cast<std::uint64_t>(threads[i].userTime) + static_cast<std::uint64_t>(threads[i].kernelTime);
  };

  CpuSetTopology topology;
  const bool topologyOk = BuildCpuSetTopology(topology);

  {
    std::unordered_map<std::uint32_t, CachedThread> replaced;
    {
      ExclusiveLock exclusive(state.lock);
      if (processId != state.lastProcessId) {
        state.handleCache.clear();
        state.previousThreadTimes.clear();
        state.savedTotal = state.savedIdle = 0;
        state.lastProcessId = processId;
      }
      std::unordered_map<std::uint32_t, CachedThread> fresh;
      fresh.reserve(count);
      for (const SnapshotThread& t : threads) {
        if (auto cached = state.handleCache.find(t.threadId); cached != state.handleCache.end()) {
          fresh.try_emplace(t.threadId, std::move(cached->second));
          state.handleCache.erase(cached);
          continue;
        }
        CachedThread entry;
        entry.handle.reset(OpenThread(kInventoryThreadRights, FALSE, t.threadId));
        entry.description = ReadDescription(entry.handle.get());
        fresh.try_emplace(t.threadId, std::move(entry));  // a repeated ID keeps its first entry
      }
      replaced = std::exchange(state.handleCache, std::move(fresh));
    }
    // `replaced` goes here, outside the lock: the handles of threads no
    // longer listed are closed.
  }

  auto* records = static_cast<ThreadInfo*>(std::calloc(count, sizeof(ThreadInfo)));
  if (records == nullptr) {
    header->Status = kOutOfMemory;
    return header.release();
  }
  header->Threads = records;
  header->Count = count;

  std::uint64_t maxDelta = 0;
  {
    SharedLock shared(state.lock);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint64_t prev = PreviousTime(state, threads[i].threadId);
      if (cpuTime(i) >= prev) maxDelta = std::max(maxDelta, cpuTime(i) - prev);
    }
  }

  std::uint32_t status = kOk;
  for (std::uint32_t i = 0; i < count; ++i) {
    const SnapshotThread& t = threads[i];
    ThreadInfo& info = records[i];
    info.ThreadId = t.threadId;
    info.UserTime = static_cast<std::uint64_t>(t.userTime);
    info.KernelTime = static_cast<std::uint64_t>(t.kernelTime);
    ScopedHandle temporary;
    {
      // A cached handle is used only while the lock is held shared, so no
      // other call can close it meanwhile.
      SharedLock shared(state.lock);
      const std::uint64_t prev = PreviousTime(state, t.threadId);
      info.CpuTimeDelta = cpuTime(i) >= prev ? cpuTime(i) - prev : 0;
      if (info.CpuTimeDelta != 0 && busy != 0) {
        info.CpuUsagePercent = static_cast<double>(info.CpuTimeDelta) * 100.0 / static_cast<double>(busy);
      }
      std::uint8_t flags = i == mainThread ? CPUPLACE_THREAD_MAIN : 0;
      if (maxDelta != 0 && info.CpuTimeDelta == maxDelta) flags |= CPUPLACE_THREAD_BUSIEST;
      HANDLE handle = nullptr;
      const wchar_t* description = kEmptyString;
      if (auto cached = state.handleCache.find(t.threadId);
          cached != state.handleCache.end() && cached->second.handle) {
        handle = cached->second.handle.get();
        if (cached->second.description != nullptr) description = cached->second.description;
      } else {
        temporary.reset(OpenThread(kInventoryThreadRights, FALSE, t.threadId));
        handle = temporary.get();
        description = ReadDescription(handle);
      }
      info.Description = description;
      if (description[0] != L'\0') flags |= CPUPLACE_THREAD_HAS_DESCRIPTION;
      info.Flags = flags;
      if (handle != nullptr) {
        if (const std::uint32_t failed = QueryThreadDetails(handle, topologyOk ? &topology : nullptr, info);
            failed != kOk) {
          status = failed;
        }
      }
    }
    ExclusiveLock exclusive(state.lock);
    state.previousThreadTimes[t.threadId] = cpuTime(i);
  }
  {
    ExclusiveLock exclusive(state.lock);
    // Only the threads of the last call keep a previous time (as they keep a
    // handle): a process whose threads come and go would grow it otherwise.
    std::erase_if(state.previousThreadTimes,
                  [&](const auto& entry) { return !state.handleCache.contains(entry.first); });
    state.savedTotal = total;
    state.savedIdle = idle;
  }
  header->Status = status;
  return header.release();
}

}  // namespace cpuplace
