// The CPU-set record walks over any bytes: the reader that walks records by
// their own Size fields, the allocation check built on it, and the ordering
// of a list of records.
// The first four bytes name the CPU-set ID the allocation check looks for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "fuzz_check.h"
#include "topology/topology.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t wanted = 0;
  std::memcpy(&wanted, data, 4);
  const std::uint8_t* bytes = data + 4;
  const std::size_t length = size - 4;
  cpuplace::AnyAllocatedElsewhere(bytes, length, {wanted, wanted + 1});
  const std::vector<cpuplace::CpuSetRecord> walked = cpuplace::CpuSetRecordsIn(bytes, length);
  // Every record found takes at least its 8-byte header from the buffer.
  FUZZ_CHECK(walked.size() <= length / 8);
  for (const cpuplace::CpuSetRecord& r : walked) {
    FUZZ_CHECK(r.Type == cpuplace::kCpuSetInformationType && r.Size >= cpuplace::kCpuSetFlagsEnd);
  }
  // The walk that needs a whole record left takes the same steps and stops
  // no later: what it finds begins what the header walk finds.
  const std::vector<cpuplace::CpuSetRecord> whole =
      cpuplace::CpuSetRecordsIn(bytes, length, cpuplace::kCpuSetRecordBytes);
  FUZZ_CHECK(whole.size() <= walked.size());
  for (std::size_t k = 0; k < whole.size(); ++k) FUZZ_CHECK(std::memcmp(&whole[k], &walked[k], sizeof whole[k]) == 0);
  cpuplace::CpuSetTopology fromWalk;
  FUZZ_CHECK(cpuplace::BuildTopologyFromRecords(walked, fromWalk) == !walked.empty());

  std::vector<cpuplace::CpuSetRecord> records(length / cpuplace::kCpuSetRecordBytes);
  if (!records.empty()) std::memcpy(records.data(), bytes, records.size() * cpuplace::kCpuSetRecordBytes);
  std::size_t sets = 0;
  for (const cpuplace::CpuSetRecord& r : records) sets += r.Type == cpuplace::kCpuSetInformationType;

  cpuplace::CpuSetTopology topology;
  const bool built = cpuplace::BuildTopologyFromRecords(records, topology);
  FUZZ_CHECK(built == (sets > 0));
  FUZZ_CHECK(topology.ids.size() == sets);
  const std::uint64_t expectedFirst = sets >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << sets) - 1;
  FUZZ_CHECK(topology.firstIndexesMask == expectedFirst);
  for (std::size_t i = 0; i < topology.ids.size(); ++i) {
    const auto found = topology.indexOf.find(topology.ids[i]);
    FUZZ_CHECK(found != topology.indexOf.end() && found->second <= i);
  }
  return 0;
}
