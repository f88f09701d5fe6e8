#include "inventory/usage_snapshot.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "frame/entry_points.h"
#include "frame/status.h"
#include "frame/string_pool.h"
#include "inventory/process_snapshot.h"
#include "inventory/system_snapshot.h"
#include "scoped_handle.h"

namespace cpuplace {

namespace {

void SetOutOfMemoryError() {
  const auto convert = entryPoints.rtlNtStatusToDosError;
  SetLastError(convert != nullptr ? convert(kStatusNoMemory) : kOutOfMemory);
}

template <typename T>
T* AllocateArray(std::uint32_t count) {
  return count == 0 ? nullptr : static_cast<T*>(std::calloc(count, sizeof(T)));
}

UsageExAllResult* BuildUsageReport(UsageSamplerState& state);

}  // namespace

namespace {
// Of namespace scope, not a local static (see ThreadDescriptionPool).
UsageSamplerState processSampler;
}  // namespace

UsageSamplerState& ProcessUsageSampler() { return processSampler; }

bool IsExcludedProcessName(const std::wstring& name) {
  if (name == L"Idle" || name == L"System") return true;
  return name.size() >= 7 && name.find(L"svchost") != std::wstring::npos;
}

std::uint32_t SampleProcessUsage(UsageSamplerState& state) {
  if (entryPoints.ntQuerySystemInformation == nullptr) return kProcNotFound;
  std::size_t length = 0;
  if (const NtStatus status = ReadProcessSnapshotInto(state.snapshot, length); status != 0) {
    return static_cast<std::uint32_t>(status);
  }
  // An entry survives one sample in which its process is missing.
  std::erase_if(state.entries, [](const auto& item) { return !item.second.seen; });
  for (auto& [pid, entry] : state.entries) entry.seen = false;
  state.totalDelta = 0;
  state.idleDelta = 0;
  ProcessSnapshotReader reader(state.snapshot.data(), length);
  for (SnapshotProcess p; reader.Next(p);) {
    const std::uint32_t pid = p.processId;
    ProcessUsageEntry& entry = state.entries[pid];
    bool excluded = p.sessionId == 0 || pid == 0 || pid == 4;
    std::wstring candidate;
    if (entry.name.empty() && p.nameChars != 0) {
      const std::u16string name = SnapshotImageName(p);
      candidate.assign(name.begin(), name.end());
    }
    if (!excluded) excluded = IsExcludedProcessName(entry.name.empty() ? candidate : entry.name);
    const std::int64_t cpu = AddTimes(p.userTime, p.kernelTime);
    if (cpu < entry.lastCpuTime) continue;  // left unseen: the next sweep removes it
    entry.processId = pid;
    entry.excluded = excluded;
    entry.seen = true;
    entry.delta = cpu - entry.lastCpuTime;
    entry.lastCpuTime = cpu;
    if (entry.name.empty() && !candidate.empty()) entry.name = std::move(candidate);
    state.totalDelta = AddTimes(state.totalDelta, entry.delta);
    if (pid == 0) state.idleDelta = entry.delta;
  }
  return kOk;
}

std::uint32_t InitUsageSampler(UsageSamplerState& state, double threshold) {
  state.threshold = threshold;
  return SampleProcessUsage(state);
}

UsageExAllResult* GetUsageExAll(UsageSamplerState& state) {
  try {
    return BuildUsageReport(state);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // The state's own lists could not grow: the same answer as for the result.
  SetOutOfMemoryError();
  return nullptr;
}

namespace {

UsageExAllResult* BuildUsageReport(UsageSamplerState& state) {
  if (const std::uint32_t code = SampleProcessUsage(state); code != kOk) {
    const auto convert = entryPoints.rtlNtStatusToDosError;
    SetLastError(convert != nullptr ? convert(static_cast<NtStatus>(code)) : kReadFault);
    return nullptr;
  }
  state.report.clear();
  const double factor = state.totalDelta != 0 ? 100.0 / static_cast<double>(state.totalDelta) : 0.0;
  std::uint32_t knownCount = 0;
  for (auto& [pid, entry] : state.entries) {
    if (entry.processId != 0) ++knownCount;
    if (!entry.seen || entry.excluded || entry.processId == 0) continue;
    const double usage = static_cast<double>(entry.delta) * factor;
    if (usage < state.threshold) continue;
    if (!entry.accessChecked) {
      const win::ScopedHandle process(OpenProcess(kUsageAccessRights, FALSE, entry.processId));
      if (!process) entry.accessError = GetLastError();
      entry.accessChecked = true;
    }
    state.report.push_back({usage, entry.processId, entry.accessError});
  }
  std::sort(state.report.begin(), state.report.end(),
            [](const UsageReportRow& a, const UsageReportRow& b) { return a.usage > b.usage; });

  auto* result = static_cast<UsageExAllResult*>(std::calloc(1, sizeof(UsageExAllResult)));
  if (result == nullptr) {
    SetOutOfMemoryError();
    return nullptr;
  }
  const auto processCount = static_cast<std::uint32_t>(state.report.size());
  result->TotalCpuUsagePercent = state.totalDelta != 0 ? static_cast<double>(state.totalDelta - state.idleDelta) *
                                                             100.0 / static_cast<double>(state.totalDelta)
                                                       : 0.0;
  result->ProcessCount = processCount;
  result->KnownProcessCount = knownCount;
  result->UsagePercents = AllocateArray<double>(processCount);
  result->ProcessIds = AllocateArray<std::uint32_t>(processCount);
  result->AccessErrors = AllocateArray<std::uint32_t>(processCount);
  result->KnownProcessIds = AllocateArray<std::uint32_t>(knownCount);
  result->KnownProcessNames = AllocateArray<const wchar_t*>(knownCount);
  bool ok = (processCount == 0 || (result->UsagePercents && result->ProcessIds && result->AccessErrors)) &&
            (knownCount == 0 || (result->KnownProcessIds && result->KnownProcessNames));
  if (ok) {
    for (std::uint32_t k = 0; k < processCount; ++k) {
      result->UsagePercents[k] = state.report[k].usage;
      result->ProcessIds[k] = state.report[k].processId;
      result->AccessErrors[k] = state.report[k].accessError;
    }
    std::uint32_t j = 0;
    for (const auto& [pid, entry] : state.entries) {
      if (entry.processId == 0) continue;
      const wchar_t* name = ProcessNamePool().Intern(entry.name.data(), entry.name.size());
      if (name == nullptr) {
        ok = false;
        break;
      }
      result->KnownProcessIds[j] = entry.processId;
      result->KnownProcessNames[j] = name;
      ++j;
    }
  }
  if (!ok) {
    cpuplace::FreeUsageExAll(result);
    SetOutOfMemoryError();
    return nullptr;
  }
  return result;
}

}  // namespace

void FreeUsageExAll(UsageExAllResult* result) noexcept {
  if (result == nullptr) return;
  std::free(const_cast<wchar_t**>(result->KnownProcessNames));
  std::free(result->KnownProcessIds);
  std::free(result->UsagePercents);
  std::free(result->ProcessIds);
  std::free(result->AccessErrors);
  std::free(result);
}

}  // namespace cpuplace
