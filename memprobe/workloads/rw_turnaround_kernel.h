#pragma once
// Reads interleaved with streaming writes, 32 bytes at a time.
#include <cstddef>
#include <cstdint>

namespace memprobe {

// Source elements (int32) a pass walks: n - 256, the last 1 KiB never read;
// 0 for buffers of fewer than 256 elements, where n - 256 would wrap.
inline std::uint64_t RwTurnaroundLimit(std::uint64_t n) { return n >= 256 ? n - 256 : 0; }

// Bytes one pass counts (reads plus writes) over `limit` source elements:
// 8 per element in mode 0 (1:1), 6 in mode 1 (2:1), 5 in any other mode (4:1).
double RwTurnaroundPassBytes(std::uint64_t limit, std::int32_t mode);

// Elements of each buffer for bufferMiB MiB; raises BadAllocation when the
// byte count does not fit 64 bits.
std::uint64_t RwTurnaroundElements(std::uint64_t bufferMiB);

// `passes` passes over the source (limit elements, a multiple of 32) with
// 32-byte unaligned loads, each folded into a 32-byte XOR accumulator, and
// 32-byte non-temporal stores of 0xAA bytes into the destination in the
// mode's ratio. The accumulator is written to accumulator[0..31] (the caller
// keeps it observable). No fence is issued at the end. Needs AVX2.
void RunRwTurnaroundPasses(const std::int32_t* source, std::int32_t* destination, std::uint64_t limit,
                           std::int32_t mode, std::int32_t passes, unsigned char* accumulator);

}  // namespace memprobe
