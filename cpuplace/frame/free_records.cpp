#include "frame/free_records.h"

#include <cstdlib>

namespace cpuplace {

void FreeCountedArray(void* record) noexcept {
  if (record == nullptr) return;
  std::free(static_cast<CountedArrayHead*>(record)->items);
  std::free(record);
}

void FreeFlatRecord(void* record) noexcept { std::free(record); }

}  // namespace cpuplace
