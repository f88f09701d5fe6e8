// The RAR5 reader of the extractor stand-in over any bytes: it hands back
// entries or raises FormatError, nothing else; and what it reads, written
// again as a stored archive, reads back the same.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "rar5.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<rar5::ReadEntry> entries;
  try {
    entries = rar5::ReadStoredArchive(std::span<const std::uint8_t>(data, size));
  } catch (const rar5::FormatError&) {
    return 0;
  }
  std::vector<rar5::Entry> files;
  for (const rar5::ReadEntry& e : entries) {
    if (e.is_directory || e.name.empty()) return 0;
    files.push_back({e.name, e.data});
  }
  const std::vector<std::uint8_t> written = rar5::WriteStoredArchive(files);
  const std::vector<rar5::ReadEntry> again = rar5::ReadStoredArchive(written);
  FUZZ_CHECK(again.size() == files.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    FUZZ_CHECK(again[i].name == files[i].name && again[i].data == files[i].data && again[i].crc_ok);
  }
  return 0;
}
