#include "inventory/process_snapshot.h"

#include <cstring>

namespace cpuplace {

namespace {

template <typename T>
T Load(const unsigned char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

bool ProcessSnapshotReader::Next(SnapshotProcess& process) {
  namespace o = snapshot_offsets;
  if (done_ || length_ < kSnapshotProcessBytes || offset_ > length_ - kSnapshotProcessBytes) {
    done_ = true;
    return false;
  }
  const unsigned char* entry = base_ + offset_;
  const std::size_t afterHeader = length_ - offset_ - kSnapshotProcessBytes;
  const auto threadCount = Load<std::uint32_t>(entry + o::kThreadCount);
  if (threadCount > afterHeader / kSnapshotThreadBytes) {
    done_ = true;
    return false;
  }
  process = SnapshotProcess{};
  const auto nameBytes = Load<std::uint16_t>(entry + o::kNameLength);
  const auto nameAddress = Load<std::uint64_t>(entry + o::kNameBuffer);
  if (nameBytes / 2 != 0 && nameAddress != 0) {
    const auto start = reinterpret_cast<std::uintptr_t>(base_);
    if (nameAddress < start || nameAddress - start > length_ || nameBytes / 2 * 2u > length_ - (nameAddress - start)) {
      done_ = true;
      return false;
    }
    process.name = base_ + (nameAddress - start);
    process.nameChars = nameBytes / 2u;
  }
  process.processId = static_cast<std::uint32_t>(Load<std::uint64_t>(entry + o::kProcessId));
  process.sessionId = Load<std::uint32_t>(entry + o::kSessionId);
  process.userTime = Load<std::int64_t>(entry + o::kUserTime);
  process.kernelTime = Load<std::int64_t>(entry + o::kKernelTime);
  process.threadCount = threadCount;
  process.threads = entry + kSnapshotProcessBytes;

  // A next offset of 0 ends the chain; one that points past the length ends it
  // too, when the reader is asked for that entry.
  const auto next = Load<std::uint32_t>(entry + o::kNextEntry);
  if (next == 0 || next > length_ - offset_) {
    done_ = true;
  } else {
    offset_ += next;
  }
  return true;
}

SnapshotThread ReadSnapshotThread(const SnapshotProcess& process, std::uint32_t index) {
  namespace o = snapshot_offsets;
  const unsigned char* entry = process.threads + std::size_t{index} * kSnapshotThreadBytes;
  SnapshotThread t;
  t.kernelTime = Load<std::int64_t>(entry + o::kThreadKernelTime);
  t.userTime = Load<std::int64_t>(entry + o::kThreadUserTime);
  t.createTime = Load<std::int64_t>(entry + o::kThreadCreateTime);
  t.threadId = static_cast<std::uint32_t>(Load<std::uint64_t>(entry + o::kThreadId));
  return t;
}

std::u16string SnapshotImageName(const SnapshotProcess& process) {
  std::u16string name(process.nameChars, u'\0');
  if (process.nameChars != 0) std::memcpy(name.data(), process.name, std::size_t{process.nameChars} * 2);
  return name;
}

std::size_t ReadWholeProcessSnapshot(const void* bytes, std::size_t length) {
  ProcessSnapshotReader reader(bytes, length);
  std::size_t count = 0;
  std::uint64_t sink = 0;
  for (SnapshotProcess p; reader.Next(p); ++count) {
    sink += p.processId + p.sessionId + static_cast<std::uint64_t>(AddTimes(p.userTime, p.kernelTime));
    for (const char16_t c : SnapshotImageName(p)) sink += c;
    for (std::uint32_t i = 0; i < p.threadCount; ++i) {
      const SnapshotThread t = ReadSnapshotThread(p, i);
      sink += t.threadId + static_cast<std::uint64_t>(AddTimes(AddTimes(t.userTime, t.kernelTime), t.createTime));
    }
  }
  // Keeps the reads from being optimised away under a fuzzer.
  asm volatile("" : : "r"(sink));
  return count;
}

}  // namespace cpuplace
