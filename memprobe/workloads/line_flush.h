#pragma once
// Writing back and evicting a buffer from every cache level, line by line.
#include <cstddef>

namespace memprobe {

// Each 64-byte line at offsets 0, 64, ... below `bytes` is written back and
// evicted in ascending order, then a store fence (sfence) orders the flushes
// before what follows. CLFLUSHOPT when the processor has it, else CLFLUSH
// (same effect, ordered among themselves).
inline void FlushLines(const void* base, std::size_t bytes, bool haveClflushopt) {
  const auto* p = static_cast<const unsigned char*>(base);
  if (haveClflushopt) {
    for (std::size_t offset = 0; offset < bytes; offset += 64) asm volatile("clflushopt %0" : : "m"(p[offset]));
  } else {
    for (std::size_t offset = 0; offset < bytes; offset += 64) asm volatile("clflush %0" : : "m"(p[offset]));
  }
  asm volatile("sfence" ::: "memory");
}

}  // namespace memprobe
