#pragma once
// The Win32 error codes that cpuplace itself produces, and the two adapters
// that keep exceptions from reaching a C caller.
#include <windows.h>

#include <cstdint>
#include <new>
#include <stdexcept>

namespace cpuplace {

inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kNotEnoughMemory = 8;       // ERROR_NOT_ENOUGH_MEMORY
inline constexpr std::uint32_t kOutOfMemory = 14;          // ERROR_OUTOFMEMORY
inline constexpr std::uint32_t kReadFault = 30;            // ERROR_READ_FAULT
inline constexpr std::uint32_t kGenFailure = 31;           // ERROR_GEN_FAILURE
inline constexpr std::uint32_t kInvalidParameter = 87;     // ERROR_INVALID_PARAMETER
inline constexpr std::uint32_t kInsufficientBuffer = 122;  // ERROR_INSUFFICIENT_BUFFER
inline constexpr std::uint32_t kCallNotImplemented = 120;  // ERROR_CALL_NOT_IMPLEMENTED
inline constexpr std::uint32_t kProcNotFound = 127;        // ERROR_PROC_NOT_FOUND
inline constexpr std::uint32_t kNotFound = 1168;           // ERROR_NOT_FOUND
inline constexpr std::uint32_t kInternalError = 1359;      // ERROR_INTERNAL_ERROR
// Customer-defined: severity error, customer bit, facility 0x017, code 1.
inline constexpr std::uint32_t kCpuSetConflict = 0xE0170001u;

// Returns what `body` returns; a working buffer that could not be allocated
// (std::bad_alloc, or a size the library cannot hold) gives 8, anything else
// thrown gives 1359. For status exports.
template <typename Body>
std::uint32_t CallStatus(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return kNotEnoughMemory;
  } catch (const std::length_error&) {
    return kNotEnoughMemory;
  } catch (...) {
    return kInternalError;
  }
}

// Returns what `body` returns; on an exception returns null with last error
// 14 for an allocation failure and 1359 for anything else. For record exports.
template <typename Body>
auto CallRecord(Body&& body) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    SetLastError(kOutOfMemory);
  } catch (const std::length_error&) {
    SetLastError(kOutOfMemory);
  } catch (...) {
    SetLastError(kInternalError);
  }
  return nullptr;
}

}  // namespace cpuplace
