#pragma once
// The system's processor-information call, looked up by name through the
// platform table, and one query of it into an owned byte buffer. Tests put a
// function of the same shape behind the table's GetProcAddress that returns
// crafted records or failures.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/platform.h"

namespace memprobe {

enum class LookupResult { kFound, kNoModule, kNoFunction };

struct ProcessorInformationLookup {
  LookupResult result;
  ProcessorInformationFn function;  // null unless found
};

// "GetLogicalProcessorInformationEx" looked up in the already loaded
// kernel32.dll (never loaded here) with the platform's GetModuleHandleW and
// GetProcAddress; kNoModule or kNoFunction, with a null function, when either
// is missing.
ProcessorInformationLookup LookUpProcessorInformation(const Platform& platform);

enum class QueryResult { kOk, kSizeQueryFailed, kQueryFailed };

struct ProcessorInformation {
  QueryResult result;
  DWORD error;  // the last-error value of the failed call; 0 on success
  std::unique_ptr<std::byte[]> bytes;
  std::size_t length;  // as the second call left it
};

// A size query then a query into a zero-filled buffer of that size, for
// `relationship`. The size query succeeds only when it reports
// ERROR_INSUFFICIENT_BUFFER with a non-zero length. Raises BadAllocation when
// the buffer cannot be had.
ProcessorInformation QueryProcessorInformation(ProcessorInformationFn function, std::uint32_t relationship);

}  // namespace memprobe
