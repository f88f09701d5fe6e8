#include "bandwidth/stream_kernels.h"

#include <immintrin.h>

// The generated code, read once with
//   x86_64-w64-mingw32-objdump -d --no-show-raw-insn
//   build/win64/memprobe/CMakeFiles/memprobe_portable.dir/bandwidth/stream_kernels.cpp.obj
// SumBuffer: per 256 bytes eight `vpaddd mem,acc,acc` into eight ymm registers
//   (GCC adds eight register moves, renamed away), then the tree of vpaddd and
//   vpmovsxdq/vpaddq over the lanes; nothing else is loaded or stored.
// StoreValue: `vmovdqu %ymm0,(%rax)` per 32 bytes (GCC writes vmovdqu for the
//   aligned store; on aligned addresses it is the same instruction cost).
// StoreValueNonTemporal: `vmovntdq %ymm0,(%rdx)` per 32 bytes, one `sfence`.
// CopyValues: `vmovdqu (src),%ymm0; vmovdqu %ymm0,(dst)` per 32 bytes.
// CopyValuesNonTemporal: `vmovdqu (src),%ymm0; vmovntdq %ymm0,(dst)`, one `sfence`.
// FlushLinesOptimised: `clflushopt` every 64 bytes, one `sfence`; FlushLines:
//   `clflush` every 64 bytes, one `mfence`.
// GCC vectorises the element-wise tails (at most 7 or 63 elements); the
// results are the same, and in the bandwidth export n is a multiple of 64, so
// the tails never run there.

namespace memprobe {

namespace {

constexpr std::size_t kLane = 8;        // 32-bit elements per 32-byte vector
constexpr std::size_t kSumBlock = 64;   // elements per step of the read kernel
constexpr std::size_t kLineBytes = 64;  // one cache line

__attribute__((target("avx2"))) inline __m256i Load(const std::int32_t* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

}  // namespace

__attribute__((target("avx2"))) std::int64_t SumBuffer(const std::int32_t* data, std::size_t n) {
  __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
  std::size_t i = 0;
  for (; n - i >= kSumBlock; i += kSumBlock) {
    const std::int32_t* p = data + i;
    a0 = _mm256_add_epi32(a0, Load(p));
    a1 = _mm256_add_epi32(a1, Load(p + 8));
    a2 = _mm256_add_epi32(a2, Load(p + 16));
    a3 = _mm256_add_epi32(a3, Load(p + 24));
    a4 = _mm256_add_epi32(a4, Load(p + 32));
    a5 = _mm256_add_epi32(a5, Load(p + 40));
    a6 = _mm256_add_epi32(a6, Load(p + 48));
    a7 = _mm256_add_epi32(a7, Load(p + 56));
  }
  const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(a0, a1), _mm256_add_epi32(a2, a3)),
                                       _mm256_add_epi32(_mm256_add_epi32(a4, a5), _mm256_add_epi32(a6, a7)));
  alignas(32) std::int32_t lanes[kLane];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
  std::int64_t total = 0;
  for (std::size_t lane = 0; lane < kLane; ++lane) total += lanes[lane];
  for (; i < n; ++i) total += data[i];
  return total;
}

__attribute__((target("avx2"))) void StoreValue(std::int32_t* data, std::size_t n, std::int32_t value) {
  const __m256i v = _mm256_set1_epi32(value);
  std::size_t i = 0;
  for (; n - i >= kLane; i += kLane) _mm256_store_si256(reinterpret_cast<__m256i*>(data + i), v);
  for (; i < n; ++i) data[i] = value;
}

__attribute__((target("avx2"))) void StoreValueNonTemporal(std::int32_t* data, std::size_t n, std::int32_t value) {
  const __m256i v = _mm256_set1_epi32(value);
  std::size_t i = 0;
  for (; n - i >= kLane; i += kLane) _mm256_stream_si256(reinterpret_cast<__m256i*>(data + i), v);
  _mm_sfence();
  for (; i < n; ++i) data[i] = value;
}

__attribute__((target("avx2"))) void CopyValues(std::int32_t* target, const std::int32_t* source, std::size_t n) {
  std::size_t i = 0;
  for (; n - i >= kLane; i += kLane) _mm256_store_si256(reinterpret_cast<__m256i*>(target + i), Load(source + i));
  for (; i < n; ++i) target[i] = source[i];
}

__attribute__((target("avx2"))) void CopyValuesNonTemporal(std::int32_t* target, const std::int32_t* source,
                                                           std::size_t n) {
  std::size_t i = 0;
  for (; n - i >= kLane; i += kLane) _mm256_stream_si256(reinterpret_cast<__m256i*>(target + i), Load(source + i));
  _mm_sfence();
  for (; i < n; ++i) target[i] = source[i];
}

__attribute__((target("clflushopt"))) void FlushLinesOptimised(const void* data, std::size_t bytes) {
  const char* p = static_cast<const char*>(data);
  for (std::size_t offset = 0; offset < bytes; offset += kLineBytes) _mm_clflushopt(const_cast<char*>(p + offset));
  _mm_sfence();
}

void FlushLines(const void* data, std::size_t bytes) {
  const char* p = static_cast<const char*>(data);
  for (std::size_t offset = 0; offset < bytes; offset += kLineBytes) _mm_clflush(p + offset);
  _mm_mfence();
}

}  // namespace memprobe
