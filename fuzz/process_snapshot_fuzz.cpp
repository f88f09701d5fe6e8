// The process-snapshot reader over any bytes. Name fields hold absolute
// addresses, which random bytes never hit, so before the walk each entry's
// name address (found by following the next-entry offsets, as far as they
// stay inside) is made to point somewhere in or just past the buffer; the
// reader must then take only names that lie inside.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "inventory/process_snapshot.h"

namespace {

void AimNamesIntoBuffer(std::vector<unsigned char>& bytes) {
  namespace o = cpuplace::snapshot_offsets;
  const auto base = reinterpret_cast<std::uintptr_t>(bytes.data());
  std::size_t offset = 0;
  while (bytes.size() >= cpuplace::kSnapshotProcessBytes && offset <= bytes.size() - cpuplace::kSnapshotProcessBytes) {
    std::uint64_t address = 0;
    std::memcpy(&address, bytes.data() + offset + o::kNameBuffer, 8);
    if (address != 0) address = base + address % (bytes.size() + 16);
    std::memcpy(bytes.data() + offset + o::kNameBuffer, &address, 8);
    std::uint32_t next = 0;
    std::memcpy(&next, bytes.data() + offset + o::kNextEntry, 4);
    if (next == 0) break;
    offset += next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  AimNamesIntoBuffer(bytes);
  const unsigned char* begin = bytes.data();
  const unsigned char* end = begin + bytes.size();

  cpuplace::ProcessSnapshotReader reader(begin, bytes.size());
  cpuplace::SnapshotProcess process;
  std::size_t processes = 0;
  while (reader.Next(process)) {
    ++processes;
    FUZZ_CHECK(process.threads >= begin && process.threads <= end);
    FUZZ_CHECK(std::size_t(end - process.threads) / cpuplace::kSnapshotThreadBytes >= process.threadCount);
    if (process.nameChars != 0) {
      FUZZ_CHECK(process.name >= begin && std::size_t(end - process.name) >= std::size_t{process.nameChars} * 2);
    }
    for (std::uint32_t i = 0; i < process.threadCount; ++i) cpuplace::ReadSnapshotThread(process, i);
    FUZZ_CHECK(cpuplace::SnapshotImageName(process).size() == process.nameChars);
  }
  FUZZ_CHECK(cpuplace::ReadWholeProcessSnapshot(begin, bytes.size()) == processes);
  return 0;
}
