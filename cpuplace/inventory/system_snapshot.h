#pragma once
// The system process snapshot (NtQuerySystemInformation class 5) read through
// the entry-point table into a caller's buffer; inventory/process_snapshot.h
// reads what it holds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/entry_points.h"

namespace cpuplace {

inline constexpr ULONG kSystemProcessInformation = 5;
inline constexpr NtStatus kStatusInfoLengthMismatch = static_cast<NtStatus>(0xC0000004);
inline constexpr NtStatus kStatusNoMemory = static_cast<NtStatus>(0xC0000017);

// Asks with no buffer first; while the system reports the buffer too small,
// grows it to the larger of the reported length and twice its size and asks
// again. Returns 0 with `length` = the bytes the system returned (never more
// than the buffer), or the first other non-zero NTSTATUS unchanged. The
// buffer keeps its size for the next call (it never shrinks). The caller has
// checked that the entry point is bound. Throws std::bad_alloc when the buffer
// cannot grow.
NtStatus ReadProcessSnapshotInto(std::vector<unsigned char>& buffer, std::size_t& length);

}  // namespace cpuplace
