#pragma once
// System process snapshots for tests, as data: the processes and threads a
// test lists become the bytes NtQuerySystemInformation (class 5, x64) would
// return, with image names stored after each entry's threads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cpuplace::testing {

struct FakeThread {
  std::uint32_t threadId = 0;
  std::int64_t userTime = 0;
  std::int64_t kernelTime = 0;
  std::int64_t createTime = 0;
};

struct FakeProcess {
  std::uint32_t processId = 0;
  std::u16string name;
  std::uint32_t sessionId = 1;
  std::int64_t userTime = 0;
  std::int64_t kernelTime = 0;
  std::vector<FakeThread> threads;
};

// The snapshot bytes; each name pointer holds `address` + the name's offset,
// so the bytes are valid once copied to `address`.
std::vector<unsigned char> SnapshotBytes(const std::vector<FakeProcess>& processes, std::uintptr_t address);

// Offset of process entry `index` in the bytes SnapshotBytes makes.
std::size_t SnapshotEntryOffset(const std::vector<FakeProcess>& processes, std::size_t index);

}  // namespace cpuplace::testing
