#include "topology/cache_info.h"

#include "topology/processor_info_win.h"
#include "topology/processor_records.h"

namespace memprobe {

void GetProcessorCacheInfo(std::ostream& errors, std::int32_t* outL1Bytes, std::int32_t* outL2Bytes,
                           std::int32_t* outL3Bytes) {
  if (outL1Bytes == nullptr || outL2Bytes == nullptr || outL3Bytes == nullptr) {
    errors << "Invalid output pointer(s)." << std::endl;
    return;
  }
  *outL1Bytes = 0;
  *outL2Bytes = 0;
  *outL3Bytes = 0;
  const ProcessorInformationLookup lookup = LookUpProcessorInformation(CurrentPlatform());
  if (lookup.result == LookupResult::kNoModule) {
    errors << "Failed to get kernel32 handle." << std::endl;
    return;
  }
  if (lookup.result == LookupResult::kNoFunction || lookup.function == nullptr) {
    errors << "GetLogicalProcessorInformationEx is not supported." << std::endl;
    return;
  }
  const ProcessorInformation info = QueryProcessorInformation(lookup.function, kRelationAll);
  if (info.result == QueryResult::kSizeQueryFailed) {
    errors << "Failed to query buffer size. Error " << info.error << std::endl;
    return;
  }
  if (info.result == QueryResult::kQueryFailed) {
    errors << "GetLogicalProcessorInformationEx failed. Error " << info.error << std::endl;
    return;
  }
  AddCacheTotals(WalkProcessorRecords(info.bytes.get(), info.length), outL1Bytes, outL2Bytes, outL3Bytes);
}

}  // namespace memprobe
