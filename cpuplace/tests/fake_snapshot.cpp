#include "fake_snapshot.h"

#include <cstring>

#include "inventory/process_snapshot.h"

namespace cpuplace::testing {

namespace {

template <typename T>
void Store(std::vector<unsigned char>& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Entry, threads, name and its terminator, rounded up to 8 bytes.
std::size_t EntryBytes(const FakeProcess& p) {
  const std::size_t raw =
      kSnapshotProcessBytes + p.threads.size() * kSnapshotThreadBytes + (p.name.size() + 1) * sizeof(char16_t);
  return (raw + 7) / 8 * 8;
}

}  // namespace

std::size_t SnapshotEntryOffset(const std::vector<FakeProcess>& processes, std::size_t index) {
  std::size_t offset = 0;
  for (std::size_t k = 0; k < index; ++k) offset += EntryBytes(processes[k]);
  return offset;
}

std::vector<unsigned char> SnapshotBytes(const std::vector<FakeProcess>& processes, std::uintptr_t address) {
  namespace o = snapshot_offsets;
  std::vector<unsigned char> bytes(SnapshotEntryOffset(processes, processes.size()), 0);
  std::size_t at = 0;
  for (std::size_t k = 0; k < processes.size(); ++k) {
    const FakeProcess& p = processes[k];
    const std::size_t size = EntryBytes(p);
    Store<std::uint32_t>(bytes, at + o::kNextEntry, k + 1 < processes.size() ? static_cast<std::uint32_t>(size) : 0);
    Store<std::uint32_t>(bytes, at + o::kThreadCount, static_cast<std::uint32_t>(p.threads.size()));
    Store<std::int64_t>(bytes, at + o::kUserTime, p.userTime);
    Store<std::int64_t>(bytes, at + o::kKernelTime, p.kernelTime);
    Store<std::uint64_t>(bytes, at + o::kProcessId, p.processId);
    Store<std::uint32_t>(bytes, at + o::kSessionId, p.sessionId);
    for (std::size_t i = 0; i < p.threads.size(); ++i) {
      const std::size_t t = at + kSnapshotProcessBytes + i * kSnapshotThreadBytes;
      const FakeThread& thread = p.threads[i];
      Store<std::int64_t>(bytes, t + o::kThreadKernelTime, thread.kernelTime);
      Store<std::int64_t>(bytes, t + o::kThreadUserTime, thread.userTime);
      Store<std::int64_t>(bytes, t + o::kThreadCreateTime, thread.createTime);
      Store<std::uint64_t>(bytes, t + 0x28, p.processId);  // ClientId.UniqueProcess
      Store<std::uint64_t>(bytes, t + o::kThreadId, thread.threadId);
    }
    if (!p.name.empty()) {
      const std::size_t name = at + kSnapshotProcessBytes + p.threads.size() * kSnapshotThreadBytes;
      std::memcpy(bytes.data() + name, p.name.data(), p.name.size() * sizeof(char16_t));
      Store<std::uint16_t>(bytes, at + o::kNameLength, static_cast<std::uint16_t>(p.name.size() * 2));
      Store<std::uint16_t>(bytes, at + o::kNameLength + 2, static_cast<std::uint16_t>(p.name.size() * 2 + 2));
      Store<std::uint64_t>(bytes, at + o::kNameBuffer, static_cast<std::uint64_t>(address + name));
    }
    at += size;
  }
  return bytes;
}

}  // namespace cpuplace::testing
