#pragma once
// The two release routines behind the five free exports.

namespace cpuplace {

// Every counted array starts with a 32-bit count and the pointer to its
// separately allocated entries, so one routine frees them all.
struct CountedArrayHead {
  unsigned int count;
  void* items;
};

// Frees record->items and then record, both with free; null does nothing.
void FreeCountedArray(void* record) noexcept;

// free(record); null does nothing.
void FreeFlatRecord(void* record) noexcept;

}  // namespace cpuplace
