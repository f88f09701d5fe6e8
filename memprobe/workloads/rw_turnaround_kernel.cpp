#include "workloads/rw_turnaround_kernel.h"

#include <immintrin.h>

#include <cstring>

#include "memory/aligned_buffer.h"

namespace memprobe {

double RwTurnaroundPassBytes(std::uint64_t limit, std::int32_t mode) {
  const double i = static_cast<double>(limit);
  if (mode == 0) return i * 2 * 4;
  if (mode == 1) return i * 1.5 * 4;
  return i * 1.25 * 4;
}

std::uint64_t RwTurnaroundElements(std::uint64_t bufferMiB) {
  // The same bound as a node buffer: bufferMiB x 2^20 bytes must fit 64 bits.
  return NodeCountForMiB(bufferMiB) * 16;
}

namespace {

// One pass per mode, each step straight-line code. Read back with
//   x86_64-w64-mingw32-objdump -d --no-show-raw-insn -C
//     memprobe/CMakeFiles/memprobe_portable.dir/workloads/rw_turnaround_kernel.cpp.obj
// mode 0: `vmovdqu` piece 0, `vmovntdq`, `vpxor` piece 1 from memory,
//   `vmovntdq`, `vmovdqu` piece 2, `vmovntdq`, `vpxor` piece 3, `vmovntdq`;
// mode 1: pieces 0 and 1 (`vmovdqu`, `vpxor` from memory), `vmovntdq`,
//   pieces 2 and 3, `vmovntdq`, w += 64;
// mode 2: the four pieces, one `vmovntdq`, the pattern folded, w += 32.
// The compiler regroups the XORs (the same value); loads and stores keep the
// order above. Accumulator and pattern stay in ymm registers, none spills.
template <int kMode>
__attribute__((target("avx2"), always_inline)) inline __m256i OnePass(const unsigned char* src, unsigned char* dst,
                                                                      std::uint64_t limit, __m256i acc,
                                                                      __m256i pattern) {
  std::uint64_t w = 0;
  for (std::uint64_t i = 0; i < limit; i += 32) {
    const unsigned char* s = src + i * 4;
    if constexpr (kMode == 0) {
      unsigned char* d = dst + i * 4;
      acc = _mm256_xor_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
      _mm256_stream_si256(reinterpret_cast<__m256i*>(d), pattern);
      acc = _mm256_xor_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)));
      _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 32), pattern);
      acc = _mm256_xor_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 64)));
      _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 64), pattern);
      acc = _mm256_xor_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 96)));
      _mm256_stream_si256(reinterpret_cast<__m256i*>(d + 96), pattern);
    } else if constexpr (kMode == 1) {
      acc = _mm256_xor_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
      acc = _mm256_xor_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)));
      _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + w), pattern);
      acc = _mm256_xor_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 64)));
      acc = _mm256_xor_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 96)));
      _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + w + 32), pattern);
      w += 64;
    } else {
      acc = _mm256_xor_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
      acc = _mm256_xor_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)));
      acc = _mm256_xor_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 64)));
      acc = _mm256_xor_si256(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 96)));
      _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + w), pattern);
      acc = _mm256_xor_si256(acc, pattern);
      w += 32;
    }
  }
  return acc;
}

template <int kMode>
__attribute__((target("avx2"))) void Passes(const unsigned char* src, unsigned char* dst, std::uint64_t limit,
                                            std::int32_t passes, unsigned char* accumulator) {
  const __m256i pattern = _mm256_set1_epi8(static_cast<char>(0xAA));
  __m256i acc = _mm256_setzero_si256();
  for (std::int32_t pass = 0; pass < passes; ++pass) acc = OnePass<kMode>(src, dst, limit, acc, pattern);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(accumulator), acc);
}

}  // namespace

void RunRwTurnaroundPasses(const std::int32_t* source, std::int32_t* destination, std::uint64_t limit,
                           std::int32_t mode, std::int32_t passes, unsigned char* accumulator) {
  const auto* src = reinterpret_cast<const unsigned char*>(source);
  auto* dst = reinterpret_cast<unsigned char*>(destination);
  if (mode == 0) {
    Passes<0>(src, dst, limit, passes, accumulator);
  } else if (mode == 1) {
    Passes<1>(src, dst, limit, passes, accumulator);
  } else {
    Passes<2>(src, dst, limit, passes, accumulator);
  }
}

}  // namespace memprobe
