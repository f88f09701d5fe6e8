#pragma once
// The reader of the system process snapshot (NtQuerySystemInformation class
// 5, x64 layout): process entries chained by next-entry offsets, each followed
// by its thread entries, image names somewhere inside the same buffer. Every
// offset, count and name pointer is checked against the length the system
// returned before anything is read, so a malformed or truncated buffer ends
// the walk instead of reading outside it. Plain bytes in, plain values out:
// builds and runs on any host.
#include <cstddef>
#include <cstdint>
#include <string>

namespace cpuplace {

// Layout of the entries.
inline constexpr std::size_t kSnapshotProcessBytes = 0x100;
inline constexpr std::size_t kSnapshotThreadBytes = 80;
namespace snapshot_offsets {
inline constexpr std::size_t kNextEntry = 0x00;    // uint32
inline constexpr std::size_t kThreadCount = 0x04;  // uint32
inline constexpr std::size_t kUserTime = 0x28;     // int64
inline constexpr std::size_t kKernelTime = 0x30;   // int64
inline constexpr std::size_t kNameLength = 0x38;   // uint16, bytes
inline constexpr std::size_t kNameBuffer = 0x40;   // pointer
inline constexpr std::size_t kProcessId = 0x50;    // handle-sized, low 32 bits used
inline constexpr std::size_t kSessionId = 0x64;    // uint32
inline constexpr std::size_t kThreadKernelTime = 0x00;
inline constexpr std::size_t kThreadUserTime = 0x08;
inline constexpr std::size_t kThreadCreateTime = 0x10;
inline constexpr std::size_t kThreadId = 0x30;  // ClientId.UniqueThread, low 32 bits used
}  // namespace snapshot_offsets

struct SnapshotThread {
  std::uint32_t threadId = 0;
  std::int64_t userTime = 0;
  std::int64_t kernelTime = 0;
  std::int64_t createTime = 0;
};

// One process entry whose thread list and name lie inside the buffer.
struct SnapshotProcess {
  std::uint32_t processId = 0;
  std::uint32_t sessionId = 0;
  std::int64_t userTime = 0;
  std::int64_t kernelTime = 0;
  std::uint32_t threadCount = 0;
  const unsigned char* threads = nullptr;  // threadCount entries, checked
  const unsigned char* name = nullptr;     // nameChars UTF-16 units, checked; any alignment
  std::uint32_t nameChars = 0;             // the name's byte length / 2
};

// a + b as the system means it (a CPU time in 100-ns units), wrapping instead
// of overflowing on a damaged entry.
inline std::int64_t AddTimes(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

class ProcessSnapshotReader {
 public:
  // Reads the `length` bytes at `bytes` (the length the system returned, not
  // the buffer's size); null or 0 is an empty snapshot.
  ProcessSnapshotReader(const void* bytes, std::size_t length)
      : base_(static_cast<const unsigned char*>(bytes)), length_(bytes == nullptr ? 0 : length) {}

  // Returns true with the next process entry; false at the end of the chain
  // or at the first entry that does not fit the length (its header, its
  // thread list or its name), which also ends the walk.
  bool Next(SnapshotProcess& process);

 private:
  const unsigned char* base_;
  std::size_t length_;
  std::size_t offset_ = 0;
  bool done_ = false;
};

// Thread `index` (below process.threadCount) of a process the reader returned.
SnapshotThread ReadSnapshotThread(const SnapshotProcess& process, std::uint32_t index);

// The image name as UTF-16 units (empty when the entry has none).
std::u16string SnapshotImageName(const SnapshotProcess& process);

// Walks the whole buffer and reads every field of every entry and thread, as
// the library's users do; returns the number of process entries read. The
// entry point for fuzzers.
std::size_t ReadWholeProcessSnapshot(const void* bytes, std::size_t length);

}  // namespace cpuplace
