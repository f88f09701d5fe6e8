#include "fake_platform.h"

#include <cstring>
#include <new>
#include <utility>

namespace cpuplace::testing {

namespace {
FakePlatform* active = nullptr;
}

struct FakeAccess {
  static FakePlatform& Active() { return *active; }
  static FakeMachine& Machine() { return active->machine_; }
  static FakeCalls& Calls() { return active->calls_; }
  static void MaybeThrow() {
    if (active->throwing_) throw std::bad_alloc();
  }
};

namespace {

BOOL CopyList(const std::vector<std::uint32_t>& list, PULONG ids, ULONG count, PULONG required) {
  *required = static_cast<ULONG>(list.size());
  if (list.empty()) return TRUE;
  if (ids == nullptr || count < list.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(ids, list.data(), list.size() * sizeof(ULONG));
  return TRUE;
}

// The list as the system returns it; the first sizing call may report a
// length of the machine's choosing.
BOOL ReadRecords(PSYSTEM_CPU_SET_INFORMATION buffer, ULONG length, PULONG returned, bool sizing) {
  FakeMachine& m = FakeAccess::Machine();
  const std::vector<unsigned char> bytes = MachineBytes(m);
  const auto needed = static_cast<ULONG>(bytes.size());
  if (m.grow) {
    CpuSetRecord next = m.records.back();
    next.Id += 1;
    next.LogicalProcessorIndex = static_cast<std::uint8_t>(next.LogicalProcessorIndex + 1);
    m.records.push_back(next);
  }
  if (sizing && m.probeLength.has_value()) {
    *returned = *m.probeLength;
    m.probeLength.reset();
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (!sizing && m.failRead != 0) {
    SetLastError(std::exchange(m.failRead, 0));
    return FALSE;
  }
  *returned = needed;
  if (buffer == nullptr || length < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, bytes.data(), bytes.size());
  return TRUE;
}

BOOL WINAPI FakeGetSystemCpuSetInformation(PSYSTEM_CPU_SET_INFORMATION buffer, ULONG length, PULONG returned, HANDLE,
                                           ULONG) {
  FakeAccess::MaybeThrow();
  const bool sizing = buffer == nullptr;
  if (!sizing) FakeAccess::Calls().systemReadLengths.push_back(length);
  return ReadRecords(buffer, length, returned, sizing);
}

BOOL WINAPI FakeImportedGetSystemCpuSetInformation(PSYSTEM_CPU_SET_INFORMATION buffer, ULONG length, PULONG returned,
                                                   HANDLE, ULONG) {
  FakeAccess::MaybeThrow();
  ++FakeAccess::Calls().importedReads;
  return ReadRecords(buffer, length, returned, false);
}

BOOL WINAPI FakeGetProcessDefaultCpuSets(HANDLE, PULONG ids, ULONG count, PULONG required) {
  FakeAccess::MaybeThrow();
  ++FakeAccess::Calls().getDefaults;
  FakeMachine& m = FakeAccess::Machine();
  if (ids != nullptr && m.defaultsGrow > 0) {
    --m.defaultsGrow;
    m.defaults.push_back(0x100);  // the list changed size between sizing and read
  }
  return CopyList(m.defaults, ids, count, required);
}

BOOL WINAPI FakeGetThreadSelectedCpuSets(HANDLE, PULONG ids, ULONG count, PULONG required) {
  FakeAccess::MaybeThrow();
  ++FakeAccess::Calls().getSelected;
  FakeMachine& m = FakeAccess::Machine();
  if (ids != nullptr && m.selectedGrow) {
    m.selectedGrow = false;
    m.selected.push_back(0x100);
  }
  return CopyList(m.selected, ids, count, required);
}

void RecordSet(const ULONG* ids, ULONG count) {
  FakeCalls& c = FakeAccess::Calls();
  c.setWithNull = ids == nullptr;
  c.lastSetIds.assign(ids, ids + (ids == nullptr ? 0 : count));
}

BOOL WINAPI FakeSetProcessDefaultCpuSets(HANDLE, const ULONG* ids, ULONG count) {
  FakeAccess::MaybeThrow();
  ++FakeAccess::Calls().setDefaults;
  RecordSet(ids, count);
  FakeAccess::Machine().defaults.assign(ids, ids + (ids == nullptr ? 0 : count));
  return TRUE;
}

BOOL WINAPI FakeSetThreadSelectedCpuSets(HANDLE, const ULONG* ids, ULONG count) {
  FakeAccess::MaybeThrow();
  ++FakeAccess::Calls().setSelected;
  RecordSet(ids, count);
  FakeAccess::Machine().selected.assign(ids, ids + (ids == nullptr ? 0 : count));
  return TRUE;
}

BOOL WINAPI FakeSetThreadIdealProcessorEx(HANDLE, PPROCESSOR_NUMBER ideal, PPROCESSOR_NUMBER previous) {
  FakeAccess::MaybeThrow();
  FakeAccess::Calls().lastIdeal = *ideal;
  FakeAccess::Calls().idealPreviousRequested = previous != nullptr;
  return TRUE;
}

}  // namespace

FakePlatform::FakePlatform(const std::string& description) : saved_(entryPoints), machine_(ParseMachine(description)) {
  active = this;
  entryPoints.getSystemCpuSetInformation = &FakeGetSystemCpuSetInformation;
  entryPoints.importedGetSystemCpuSetInformation = &FakeImportedGetSystemCpuSetInformation;
  entryPoints.getProcessDefaultCpuSets = &FakeGetProcessDefaultCpuSets;
  entryPoints.setProcessDefaultCpuSets = &FakeSetProcessDefaultCpuSets;
  entryPoints.getThreadSelectedCpuSets = &FakeGetThreadSelectedCpuSets;
  entryPoints.setThreadSelectedCpuSets = &FakeSetThreadSelectedCpuSets;
  entryPoints.setThreadIdealProcessorEx = &FakeSetThreadIdealProcessorEx;
}

FakePlatform::~FakePlatform() {
  entryPoints = saved_;
  active = nullptr;
}

}  // namespace cpuplace::testing
