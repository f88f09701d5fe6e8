// The processor-information record walk over any bytes the system (or a
// damaged buffer) could hand over: every record read lies inside the buffer,
// records follow each other without gaps, and the cache and core readers
// built on the walk keep to their records.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "topology/processor_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* buffer = reinterpret_cast<const std::byte*>(data);
  const auto records = memprobe::WalkProcessorRecords(buffer, size);
  std::size_t covered = 0;
  for (const memprobe::ProcessorRecord& r : records) {
    FUZZ_CHECK(r.bytes == buffer + covered);
    FUZZ_CHECK(r.size >= memprobe::kRecordHeaderBytes);
    covered += r.size;
  }
  FUZZ_CHECK(covered <= size);

  for (const memprobe::CacheRecord& c : memprobe::CacheRecordsOf(records)) {
    FUZZ_CHECK(c.sharedBy.size() <= 0xFFFF);
  }
  std::int32_t l1 = 0, l2 = 0, l3 = 0, shared = 0;
  memprobe::AddCacheTotals(records, &l1, &l2, &l3);
  memprobe::AddCacheTotals(records, &shared, &shared, &shared);  // one total for all levels saturates too
  FUZZ_CHECK(l1 >= 0 && l2 >= 0 && l3 >= 0 && shared >= 0);
  for (const memprobe::CoreProcessor& core : memprobe::CoreProcessorsOf(records)) {
    FUZZ_CHECK(core.index < 64 && core.number == core.index);
  }
  return 0;
}
