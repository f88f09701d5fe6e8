#include "topology/processor_info_win.h"

#include <new>

#include "abi/errors.h"

namespace memprobe {

ProcessorInformationLookup LookUpProcessorInformation(const Platform& platform) {
  const HMODULE handle = platform.getModuleHandle(L"kernel32.dll");
  if (handle == nullptr) return {LookupResult::kNoModule, nullptr};
  const FARPROC address = platform.getProcAddress(handle, "GetLogicalProcessorInformationEx");
  if (address == nullptr) return {LookupResult::kNoFunction, nullptr};
  return {LookupResult::kFound, reinterpret_cast<ProcessorInformationFn>(reinterpret_cast<void*>(address))};
}

ProcessorInformation QueryProcessorInformation(ProcessorInformationFn function, std::uint32_t relationship) {
  const auto kind = static_cast<LOGICAL_PROCESSOR_RELATIONSHIP>(relationship);
  DWORD length = 0;
  if (function(kind, nullptr, &length) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || length == 0) {
    return {QueryResult::kSizeQueryFailed, GetLastError(), nullptr, 0};
  }
  const DWORD allocated = length;
  std::unique_ptr<std::byte[]> bytes(new (std::nothrow) std::byte[allocated]());
  if (bytes == nullptr) throw BadAllocation();
  if (!function(kind, reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(bytes.get()), &length)) {
    return {QueryResult::kQueryFailed, GetLastError(), nullptr, 0};
  }
  // A success that claims more than the buffer holds is read only as far as the buffer.
  return {QueryResult::kOk, 0, std::move(bytes), length < allocated ? length : allocated};
}

}  // namespace memprobe
