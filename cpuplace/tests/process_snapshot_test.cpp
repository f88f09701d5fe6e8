// The process-snapshot reader on crafted buffers: exact fields from a valid
// snapshot, and walks that stop at every kind of damage without reading
// outside the bytes (each buffer is a heap block of exactly its length, so the
// sanitizers of the native build see any stray read).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fake_snapshot.h"
#include "inventory/process_snapshot.h"

namespace cpuplace {
namespace {

using testing::FakeProcess;
using testing::SnapshotBytes;
using testing::SnapshotEntryOffset;
namespace o = snapshot_offsets;

const std::vector<FakeProcess> kProcesses = {
    {0, u"", 0, 0, 9000, {{0, 0, 4500, 0}, {0, 0, 4500, 0}}},
    {4, u"System", 0, 10, 700, {{8, 0, 700, 1}}},
    {0x1234, u"game.exe", 1, 500, 250, {{0x1238, 400, 200, 77}, {0x123C, 100, 50, 76}, {0x1240, 0, 0, 0}}},
    {0x2000, u"a", 2, 1, 2, {}},
};

// A snapshot in a heap block of exactly `length` bytes, names aimed into it.
class Snapshot {
 public:
  Snapshot(const std::vector<FakeProcess>& processes, std::size_t length) : length_(length) {
    bytes_ = std::make_unique<unsigned char[]>(length == 0 ? 1 : length);
    std::vector<unsigned char> full = SnapshotBytes(processes, reinterpret_cast<std::uintptr_t>(bytes_.get()));
    std::memcpy(bytes_.get(), full.data(), std::min(length, full.size()));
  }
  explicit Snapshot(const std::vector<FakeProcess>& processes)
      : Snapshot(processes, SnapshotBytes(processes, 0).size()) {}

  template <typename T>
  void Patch(std::size_t at, T value) {
    std::memcpy(bytes_.get() + at, &value, sizeof value);
  }
  unsigned char* data() const { return bytes_.get(); }
  std::size_t length() const { return length_; }

  std::vector<SnapshotProcess> Read() const {
    std::vector<SnapshotProcess> out;
    ProcessSnapshotReader reader(bytes_.get(), length_);
    for (SnapshotProcess p; reader.Next(p);) out.push_back(p);
    return out;
  }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::size_t length_;
};

TEST(ProcessSnapshot, ReadsEveryFieldOfAValidSnapshot) {
  const Snapshot s(kProcesses);
  const auto read = s.Read();
  ASSERT_EQ(read.size(), kProcesses.size());
  for (std::size_t k = 0; k < read.size(); ++k) {
    SCOPED_TRACE(k);
    const FakeProcess& want = kProcesses[k];
    const SnapshotProcess& got = read[k];
    EXPECT_EQ(got.processId, want.processId);
    EXPECT_EQ(got.sessionId, want.sessionId);
    EXPECT_EQ(got.userTime, want.userTime);
    EXPECT_EQ(got.kernelTime, want.kernelTime);
    EXPECT_EQ(SnapshotImageName(got), want.name);
    ASSERT_EQ(got.threadCount, want.threads.size());
    for (std::uint32_t i = 0; i < got.threadCount; ++i) {
      const SnapshotThread t = ReadSnapshotThread(got, i);
      EXPECT_EQ(t.threadId, want.threads[i].threadId);
      EXPECT_EQ(t.userTime, want.threads[i].userTime);
      EXPECT_EQ(t.kernelTime, want.threads[i].kernelTime);
      EXPECT_EQ(t.createTime, want.threads[i].createTime);
    }
  }
  EXPECT_EQ(ReadWholeProcessSnapshot(s.data(), s.length()), kProcesses.size());
}

TEST(ProcessSnapshot, HighBitsOfIdsAreDropped) {
  Snapshot s({{1, u"x", 1, 0, 0, {{2, 0, 0, 0}}}});
  s.Patch<std::uint64_t>(o::kProcessId, 0xFFFF'FFFF'0000'0010);
  s.Patch<std::uint64_t>(kSnapshotProcessBytes + o::kThreadId, 0x1'0000'0020);
  const auto read = s.Read();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].processId, 0x10u);
  EXPECT_EQ(ReadSnapshotThread(read[0], 0).threadId, 0x20u);
}

TEST(ProcessSnapshot, ATruncatedBufferYieldsOnlyTheEntriesInsideIt) {
  const std::size_t full = SnapshotBytes(kProcesses, 0).size();
  // Entry k is whole once its header, threads and name are inside the length.
  auto whole = [](std::size_t k) {
    const FakeProcess& p = kProcesses[k];
    return SnapshotEntryOffset(kProcesses, k) + kSnapshotProcessBytes + p.threads.size() * kSnapshotThreadBytes +
           p.name.size() * 2;
  };
  for (std::size_t length = 0; length <= full; ++length) {
    SCOPED_TRACE(length);
    const Snapshot s(kProcesses, length);
    std::size_t expected = 0;
    while (expected < kProcesses.size() && whole(expected) <= length &&
           SnapshotEntryOffset(kProcesses, expected) + kSnapshotProcessBytes <= length) {
      ++expected;
    }
    ASSERT_EQ(s.Read().size(), expected);
  }
}

TEST(ProcessSnapshot, DamagedFieldsEndTheWalk) {
  const std::size_t second = SnapshotEntryOffset(kProcesses, 1);
  const std::size_t third = SnapshotEntryOffset(kProcesses, 2);
  struct Case {
    const char* what;
    std::size_t at;
    std::uint64_t value;
    int size;  // bytes of the patched field
    std::size_t entries;
  };
  const std::uint64_t farAway = 0x10;  // a name pointer far below any heap block
  for (const Case& c : {
           Case{"thread count beyond the buffer", second + o::kThreadCount, 0x7FFFFFFF, 4, 1},
           Case{"thread count one too many for the last entry", SnapshotEntryOffset(kProcesses, 3) + o::kThreadCount, 0,
                4, 4},  // patched below to the entry's capacity + 1
           Case{"next offset past the end", second + o::kNextEntry, 0x100000, 4, 2},
           Case{"next offset of zero", third + o::kNextEntry, 0, 4, 3},
           Case{"name pointer below the buffer", third + o::kNameBuffer, farAway, 8, 2},
           Case{"name longer than the buffer", third + o::kNameLength, 0xFFFE, 2, 2},
           Case{"name of one byte: no characters", third + o::kNameLength, 1, 2, 4},
       }) {
    SCOPED_TRACE(c.what);
    Snapshot s(kProcesses);
    std::uint64_t value = c.value;
    std::size_t entries = c.entries;
    if (std::string(c.what).rfind("thread count one", 0) == 0) {
      const std::size_t room = s.length() - SnapshotEntryOffset(kProcesses, 3) - kSnapshotProcessBytes;
      value = room / kSnapshotThreadBytes + 1;
      entries = 3;
    }
    if (c.size == 8) s.Patch<std::uint64_t>(c.at, value);
    if (c.size == 4) s.Patch<std::uint32_t>(c.at, static_cast<std::uint32_t>(value));
    if (c.size == 2) s.Patch<std::uint16_t>(c.at, static_cast<std::uint16_t>(value));
    const auto read = s.Read();
    EXPECT_EQ(read.size(), entries);
    if (read.size() > 2) {
      EXPECT_EQ(read[2].processId, 0x1234u);
    }
  }
}

TEST(ProcessSnapshot, ANameAtTheVeryEndOfTheBufferIsRead) {
  // One entry whose name ends exactly at the returned length (no terminator).
  const std::vector<FakeProcess> one = {{7, u"abc", 1, 0, 0, {}}};
  const Snapshot s(one, kSnapshotProcessBytes + 6);
  const auto read = s.Read();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(SnapshotImageName(read[0]), u"abc");
}

TEST(ProcessSnapshot, RandomDamageNeverReadsOutside) {
  // A fixed-seed sweep of byte damage; the sanitizers (native build) judge it.
  const std::vector<unsigned char> clean = SnapshotBytes(kProcesses, 0);
  std::mt19937 engine(12);
  for (int round = 0; round < 3000; ++round) {
    Snapshot s(kProcesses, clean.size() - static_cast<std::size_t>(engine() % 64));
    for (int flips = 1 + static_cast<int>(engine() % 8); flips > 0; --flips) {
      s.data()[engine() % s.length()] ^= static_cast<unsigned char>(1u << (engine() % 8));
    }
    EXPECT_LE(ReadWholeProcessSnapshot(s.data(), s.length()), s.length());  // each entry moves on
  }
  EXPECT_EQ(ReadWholeProcessSnapshot(nullptr, 100), 0u);
  EXPECT_EQ(ReadWholeProcessSnapshot(clean.data(), kSnapshotProcessBytes - 1), 0u);
}

}  // namespace
}  // namespace cpuplace
