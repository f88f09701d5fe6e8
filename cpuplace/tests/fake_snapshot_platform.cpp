#include "fake_snapshot_platform.h"

#include <cstring>
#include <stdexcept>

namespace cpuplace::testing {

namespace {
FakeSnapshotPlatform* active = nullptr;
}

FakeSnapshotPlatform::FakeSnapshotPlatform(std::vector<FakeProcess> processes)
    : saved_(entryPoints), processes_(std::move(processes)) {
  active = this;
  entryPoints.ntQuerySystemInformation = &FakeSnapshotPlatform::Query;
}

FakeSnapshotPlatform::~FakeSnapshotPlatform() {
  entryPoints = saved_;
  active = nullptr;
}

FakeProcess& FakeSnapshotPlatform::process(std::uint32_t processId) {
  for (FakeProcess& p : processes_) {
    if (p.processId == processId) return p;
  }
  throw std::out_of_range("no such fake process");
}

FakeThread& FakeSnapshotPlatform::thread(std::uint32_t processId, std::uint32_t threadId) {
  for (FakeThread& t : process(processId).threads) {
    if (t.threadId == threadId) return t;
  }
  throw std::out_of_range("no such fake thread");
}

NtStatus WINAPI FakeSnapshotPlatform::Query(ULONG informationClass, PVOID buffer, ULONG length, PULONG returned) {
  FakeSnapshotPlatform& self = *active;
  self.lengths_.push_back(buffer == nullptr ? 0 : length);
  if (informationClass != 5) return static_cast<NtStatus>(0xC0000003);  // STATUS_INVALID_INFO_CLASS
  if (self.failStatus_ != 0) return self.failStatus_;
  const std::vector<unsigned char> bytes =
      self.raw_ ? *self.raw_ : SnapshotBytes(self.processes_, reinterpret_cast<std::uintptr_t>(buffer));
  const auto needed = static_cast<ULONG>(bytes.size());
  if (buffer == nullptr || length < needed) {
    if (returned != nullptr) *returned = self.underReport_.value_or(needed);
    return static_cast<NtStatus>(0xC0000004);
  }
  std::memcpy(buffer, bytes.data(), bytes.size());
  if (returned != nullptr) *returned = needed;
  return 0;
}

}  // namespace cpuplace::testing
