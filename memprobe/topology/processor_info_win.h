#pragma once
// The system's processor-information call, looked up by name, and one query of
// it into an owned byte buffer. The looked-up function is the seam: tests hand
// in a function of the same shape that returns crafted records or failures.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace memprobe {

using ProcessorInformationFn = BOOL(WINAPI*)(LOGICAL_PROCESSOR_RELATIONSHIP, PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX,
                                             PDWORD);

enum class LookupResult { kFound, kNoModule, kNoFunction };

struct ProcessorInformationLookup {
  LookupResult result;
  ProcessorInformationFn function;  // null unless found
};

// `function` looked up in the already loaded `module` (never loaded here);
// kNoModule or kNoFunction, with a null function, when either is missing.
ProcessorInformationLookup LookUpProcessorInformation(const wchar_t* module, const char* function);

// "GetLogicalProcessorInformationEx" in kernel32.dll.
ProcessorInformationLookup LookUpProcessorInformation();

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
