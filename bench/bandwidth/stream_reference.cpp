// Native reference for the bandwidth figures: STREAM-style write, read and
// copy kernels of its own (AVX2 intrinsics, eight accumulators for the sum),
// one thread pinned to one processor, two buffers of the same size, each
// phase timed as a whole over its passes with the monotonic clock.
//   stream_reference MiB PASSES CPU   -> JSON with GiB/s (2^30 bytes/s)
#include <immintrin.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/reference_setup.h"

namespace {

using Clock = std::chrono::steady_clock;

double GiBps(double bytes, Clock::duration d) {
  return bytes / std::chrono::duration<double>(d).count() / 1073741824.0;
}

void Write(__m256i* target, std::size_t vectors, bool stream) {
  const __m256i v = _mm256_set1_epi32(12345);
  if (stream) {
    for (std::size_t i = 0; i < vectors; ++i) _mm256_stream_si256(target + i, v);
    _mm_sfence();
  } else {
    for (std::size_t i = 0; i < vectors; ++i) _mm256_store_si256(target + i, v);
  }
}

std::int64_t Read(const __m256i* source, std::size_t vectors) {
  __m256i a[8];
  for (auto& x : a) x = _mm256_setzero_si256();
  for (std::size_t i = 0; i + 8 <= vectors; i += 8) {
    for (int k = 0; k < 8; ++k) a[k] = _mm256_add_epi32(a[k], _mm256_load_si256(source + i + k));
  }
  for (int k = 1; k < 8; ++k) a[0] = _mm256_add_epi32(a[0], a[k]);
  alignas(32) std::int32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), a[0]);
  std::int64_t total = 0;
  for (std::int32_t lane : lanes) total += lane;
  return total;
}

void Copy(__m256i* target, const __m256i* source, std::size_t vectors, bool stream) {
  if (stream) {
    for (std::size_t i = 0; i < vectors; ++i) _mm256_stream_si256(target + i, _mm256_load_si256(source + i));
    _mm_sfence();
  } else {
    for (std::size_t i = 0; i < vectors; ++i) _mm256_store_si256(target + i, _mm256_load_si256(source + i));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s MiB PASSES CPU\n", argv[0]);
    return 2;
  }
  const std::uint64_t mib = std::strtoull(argv[1], nullptr, 10);
  const int passes = std::atoi(argv[2]);
  const int cpu = std::atoi(argv[3]);
  bench::PinCallingThread(cpu);

  const std::size_t bytes = mib << 20, vectors = bytes / 32;
  void *s = nullptr, *t = nullptr;
  if (posix_memalign(&s, 64, bytes) != 0 || posix_memalign(&t, 64, bytes) != 0) return 1;
  auto* source = static_cast<__m256i*>(s);
  auto* target = static_cast<__m256i*>(t);
  for (std::size_t i = 0; i < bytes / 4; ++i) static_cast<std::int32_t*>(s)[i] = 1;
  for (std::size_t i = 0; i < bytes / 4; ++i) static_cast<std::int32_t*>(t)[i] = 0;

  bench::WarmUp();

  const double phase = static_cast<double>(bytes) * passes;
  double figures[5];
  std::int64_t checksum = 0;
  for (int stream = 0; stream < 2; ++stream) {
    auto t0 = Clock::now();
    for (int p = 0; p < passes; ++p) {
      Write(target, vectors, stream != 0);
      asm volatile("" ::: "memory");
    }
    figures[stream] = GiBps(phase, Clock::now() - t0);
  }
  auto t0 = Clock::now();
  for (int p = 0; p < passes; ++p) {
    checksum += Read(target, vectors);
    asm volatile("" ::: "memory");
  }
  figures[2] = GiBps(phase, Clock::now() - t0);
  for (int stream = 0; stream < 2; ++stream) {
    t0 = Clock::now();
    for (int p = 0; p < passes; ++p) {
      Copy(target, source, vectors, stream != 0);
      asm volatile("" ::: "memory");
    }
    figures[3 + stream] = GiBps(2 * phase, Clock::now() - t0);
  }
  asm volatile("" : : "r"(checksum));
  std::printf(
      "{\"write\": %.4f, \"writeNT\": %.4f, \"read\": %.4f, \"copy\": %.4f, \"copyNT\": %.4f, \"checksum\": %lld}\n",
      figures[0], figures[1], figures[2], figures[3], figures[4], static_cast<long long>(checksum));
  std::free(s);
  std::free(t);
  return 0;
}
