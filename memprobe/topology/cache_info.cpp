#include "topology/cache_info.h"

#include "topology/processor_info_win.h"
#include "topology/processor_records.h"

namespace memprobe {

std::string ProcessorCacheInfo(std::int32_t* outL1Bytes, std::int32_t* outL2Bytes, std::int32_t* outL3Bytes) {
  if (outL1Bytes == nullptr || outL2Bytes == nullptr || outL3Bytes == nullptr) return "Invalid output pointer(s).";
  *outL1Bytes = 0;
  *outL2Bytes = 0;
  *outL3Bytes = 0;
  const ProcessorInformationLookup lookup = LookUpProcessorInformation(CurrentPlatform());
  if (lookup.result == LookupResult::kNoModule) return "Failed to get kernel32 handle.";
  if (lookup.result == LookupResult::kNoFunction || lookup.function == nullptr) {
    return "GetLogicalProcessorInformationEx is not supported.";
  }
  const ProcessorInformation info = QueryProcessorInformation(lookup.function, kRelationAll);
  if (info.result == QueryResult::kSizeQueryFailed) {
    return "Failed to query buffer size. Error " + std::to_string(info.error);
  }
  if (info.result == QueryResult::kQueryFailed) {
    return "GetLogicalProcessorInformationEx failed. Error " + std::to_string(info.error);
  }
  AddCacheTotals(WalkProcessorRecords(info.bytes.get(), info.length), outL1Bytes, outL2Bytes, outL3Bytes);
  return {};
}

}  // namespace memprobe
