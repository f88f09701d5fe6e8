#pragma once
// The arithmetic of the game-simulation stutter probe: where the background
// workers run, how hard they copy, and the share of slow frames.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace memprobe {

// Processors of `count` background workers: 0, 1, 2, ... with the measuring
// processor `cpu` left out (a negative cpu leaves nothing out). count <= 0
// gives none; BadAllocation when the list cannot be held.
std::vector<std::int32_t> AssignStutterWorkerCpus(std::int32_t count, std::int32_t cpu);

// Spin-wait hints after each copied 4 KiB block: (100 - intensity) x 10 below
// 100 %, none at 100 % or more.
std::int64_t StutterPauseCount(std::int32_t intensity);

// Share in percent of the ascending-sorted frame times strictly above 1.5
// times their median; 0.0 for no frames.
double StutterPercent(const double* sorted, std::size_t count);

// Elements of each of a worker's two arrays (32 MiB of int32) and of the
// block it copies at a time (4 KiB).
inline constexpr std::size_t kStutterArrayElements = 8'388'608;
inline constexpr std::size_t kStutterBlockElements = 1024;

// The worker's copy loop: 4 KiB blocks of source into destination at the same
// offsets, each as 128 unaligned 32-byte loads and stores in ascending order,
// from offset 0 up to the last block that starts below count - 1024 and then
// round again, `pauses` spin-wait hints after every block, until `running` is
// seen cleared after a block or, in a pause of more than 1000 hints, after
// any 1000 of them. count must be at least 2048. Needs AVX.
void CopyBlocksUntilStopped(const std::int32_t* source, std::int32_t* destination, std::size_t count,
                            std::int64_t pauses, const std::atomic<bool>& running);

}  // namespace memprobe
