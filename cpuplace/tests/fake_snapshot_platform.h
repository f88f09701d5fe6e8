#pragma once
// A fake NtQuerySystemInformation over a FakeProcess list, installed into the
// entry-point table for the life of the object. The list may change between
// calls (times advance, threads come and go); thread handles stay real, so
// tests list their own threads' IDs where they need handles.
#include <windows.h>

#include <optional>
#include <vector>

#include "fake_snapshot.h"
#include "frame/entry_points.h"

namespace cpuplace::testing {

class FakeSnapshotPlatform {
 public:
  explicit FakeSnapshotPlatform(std::vector<FakeProcess> processes = {});
  ~FakeSnapshotPlatform();
  FakeSnapshotPlatform(const FakeSnapshotPlatform&) = delete;
  FakeSnapshotPlatform& operator=(const FakeSnapshotPlatform&) = delete;

  std::vector<FakeProcess>& processes() { return processes_; }
  FakeProcess& process(std::uint32_t processId);  // throws when not listed
  FakeThread& thread(std::uint32_t processId, std::uint32_t threadId);

  // Every later call fails with `status` (0 ends that).
  void FailWith(NtStatus status) { failStatus_ = status; }
  // A buffer too small is told this length instead of the one it needs.
  void UnderReport(ULONG length) { underReport_ = length; }
  // Serves these bytes as they are (no name pointers are fixed up).
  void ServeRaw(std::vector<unsigned char> bytes) { raw_ = std::move(bytes); }

  // The buffer length of every call, 0 for a call without a buffer.
  const std::vector<ULONG>& lengths() const { return lengths_; }

 private:
  static NtStatus WINAPI Query(ULONG informationClass, PVOID buffer, ULONG length, PULONG returned);

  EntryPoints saved_;
  std::vector<FakeProcess> processes_;
  NtStatus failStatus_ = 0;
  std::optional<ULONG> underReport_;
  std::optional<std::vector<unsigned char>> raw_;
  std::vector<ULONG> lengths_;
};

}  // namespace cpuplace::testing
