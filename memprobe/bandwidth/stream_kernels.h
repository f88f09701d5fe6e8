#pragma once
// The streaming kernels of the bandwidth measurement: 32-byte AVX2 loads and
// stores over 64-byte-aligned arrays of 32-bit integers, and the cache-line
// flush. They are compiled for AVX2 function by function, so only a caller
// that has seen AVX2 on the processor may call them. Portable (x86-64).
#include <cstddef>
#include <cstdint>

namespace memprobe {

// The 64-bit sum of data[0 .. n): eight accumulators of eight 32-bit lanes
// take 64 elements at a time (lanes wrap), are added lane by lane as ((a0 +
// a1) + (a2 + a3)) + ((a4 + a5) + (a6 + a7)), and the eight lanes, sign-
// extended, go into the total lane 0 first; the last n mod 64 elements are
// added one by one, sign-extended. `data` is 32-byte aligned.
std::int64_t SumBuffer(const std::int32_t* data, std::size_t n);

// Stores `value` into data[0 .. n): groups of eight with one 32-byte store
// each, then the rest with 4-byte stores.
void StoreValue(std::int32_t* data, std::size_t n, std::int32_t value);

// The same with non-temporal 32-byte stores and one store fence after the
// last group.
void StoreValueNonTemporal(std::int32_t* data, std::size_t n, std::int32_t value);

// Copies source[0 .. n) to target: groups of eight with a 32-byte load and a
// 32-byte store, then the rest one by one.
void CopyValues(std::int32_t* target, const std::int32_t* source, std::size_t n);

// The same with non-temporal 32-byte stores and one store fence after the
// last group.
void CopyValuesNonTemporal(std::int32_t* target, const std::int32_t* source, std::size_t n);

// Flushes every 64-byte line of [data, data + bytes) from all cache levels
// with clflushopt, then one store fence.
void FlushLinesOptimised(const void* data, std::size_t bytes);

// The same with clflush (for processors without clflushopt), then one full
// fence, the fence that orders clflush.
void FlushLines(const void* data, std::size_t bytes);

}  // namespace memprobe
