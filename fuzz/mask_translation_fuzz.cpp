// The translations between CPU-set index masks, CPU-set IDs and mask text.
// Input: one byte with the number of CPU-set records, the records (32 bytes
// each), then mask words; the same bytes are also read as mask text.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "fuzz_check.h"
#include "topology/cpu_set_text.h"
#include "topology/topology.h"

namespace {

std::vector<std::uint64_t> WithoutHighZeroWords(std::vector<std::uint64_t> words) {
  while (!words.empty() && words.back() == 0) words.pop_back();
  return words;
}

void CheckIndexMasks(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const std::size_t wantRecords = data[0];
  const std::size_t available = (size - 1) / cpuplace::kCpuSetRecordBytes;
  std::vector<cpuplace::CpuSetRecord> records(std::min(wantRecords, available));
  if (!records.empty()) std::memcpy(records.data(), data + 1, records.size() * cpuplace::kCpuSetRecordBytes);
  const std::uint8_t* rest = data + 1 + records.size() * cpuplace::kCpuSetRecordBytes;
  const std::size_t restSize = size - 1 - records.size() * cpuplace::kCpuSetRecordBytes;
  std::vector<std::uint64_t> words(restSize / 8);
  if (!words.empty()) std::memcpy(words.data(), rest, words.size() * 8);
  const auto wordCount = static_cast<std::uint32_t>(words.size());

  cpuplace::CpuSetTopology topology;
  cpuplace::BuildTopologyFromRecords(records, topology);
  const std::size_t n = topology.ids.size();
  const std::vector<std::uint32_t> ids = cpuplace::IndexMaskToCpuSetIds(topology, words.data(), wordCount);

  std::vector<std::uint64_t> back(words.size(), 0xA5A5A5A5A5A5A5A5u);  // every word must be written
  cpuplace::TopologyIdsToIndexMask(topology, ids.data(), static_cast<std::uint32_t>(ids.size()), back.data(),
                                   wordCount);
  const bool unique = std::unordered_set<std::uint32_t>(topology.ids.begin(), topology.ids.end()).size() == n;
  std::size_t setBits = 0;
  for (std::uint32_t k = 0; k < wordCount; ++k) {
    // Only indexes the topology has survive the trip; with duplicate IDs the
    // first index of each ID is the one that comes back.
    const std::uint64_t valid =
        k * 64 >= n ? 0 : (n - k * 64 >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << (n - k * 64)) - 1);
    setBits += static_cast<std::size_t>(std::popcount(words[k] & valid));
    FUZZ_CHECK((back[k] & ~valid) == 0);
    if (unique) FUZZ_CHECK(back[k] == (words[k] & valid));
  }
  FUZZ_CHECK(ids.size() == setBits);
}

void CheckMaskText(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto parsed = cpuplace::ParseMaskWords(text);
  if (!parsed) return;
  const std::string formatted = cpuplace::FormatMaskWords(*parsed);
  const auto again = cpuplace::ParseMaskWords(formatted);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(WithoutHighZeroWords(*again) == WithoutHighZeroWords(*parsed));
  FUZZ_CHECK(cpuplace::FormatMaskWords(*again) == formatted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckIndexMasks(data, size);
  CheckMaskText(data, size);
  return 0;
}
