#include "inventory/system_snapshot.h"

#include <algorithm>
#include <limits>

namespace cpuplace {

NtStatus ReadProcessSnapshotInto(std::vector<unsigned char>& buffer, std::size_t& length) {
  const auto query = entryPoints.ntQuerySystemInformation;
  length = 0;
  ULONG reported = 0;
  NtStatus status = query(kSystemProcessInformation, nullptr, 0, &reported);
  if (status != kStatusInfoLengthMismatch) return status;
  auto grow = [&](std::size_t at) {
    // A system that keeps reporting a length of 0 still sees the buffer grow.
    const std::size_t wanted = std::max({at, buffer.size() * 2, std::size_t{0x10000}});
    buffer.resize(std::min<std::size_t>(wanted, std::numeric_limits<ULONG>::max()));
  };
  if (reported > buffer.size()) grow(reported);
  for (;;) {
    reported = 0;
    status = query(kSystemProcessInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &reported);
    if (status != kStatusInfoLengthMismatch) break;
    if (buffer.size() == std::numeric_limits<ULONG>::max()) return status;  // cannot grow further
    grow(reported);
  }
  if (status == 0) length = std::min<std::size_t>(reported, buffer.size());
  return status;
}

}  // namespace cpuplace
