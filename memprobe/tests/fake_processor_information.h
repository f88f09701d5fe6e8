#pragma once
// A stand-in for the system's processor-information function that answers
// from a crafted buffer, or fails the way the test asks. One fake machine per
// process at a time: the function has no context argument.
#include <windows.h>

#include <cstring>
#include <vector>

#include "crafted_records.h"
#include "topology/processor_info_win.h"

namespace memprobe::testing {

struct FakeMachine {
  std::vector<std::byte> records;
  DWORD sizeQueryError = ERROR_INSUFFICIENT_BUFFER;  // what the size query leaves
  bool sizeQuerySucceeds = false;
  bool reportZeroLength = false;
  DWORD queryError = 0;     // non-zero: the second call fails with it
  DWORD claimedLength = 0;  // non-zero: the second call succeeds and reports this length
  DWORD askedRelationship = 0xDEAD;
};

inline FakeMachine g_fakeMachine;

inline BOOL WINAPI FakeProcessorInformation(LOGICAL_PROCESSOR_RELATIONSHIP relationship,
                                            PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX buffer, PDWORD length) {
  FakeMachine& m = g_fakeMachine;
  m.askedRelationship = static_cast<DWORD>(relationship);
  const auto needed = static_cast<DWORD>(m.records.size());
  if (buffer == nullptr || *length < needed) {
    if (m.sizeQuerySucceeds) return TRUE;
    *length = m.reportZeroLength ? 0 : needed;
    SetLastError(m.sizeQueryError);
    return FALSE;
  }
  if (m.queryError != 0) {
    SetLastError(m.queryError);
    return FALSE;
  }
  std::memcpy(buffer, m.records.data(), needed);
  *length = m.claimedLength != 0 ? m.claimedLength : needed;
  return TRUE;
}

// Installs `machine` as the fake's answer and hands back the lookup result
// that names the fake.
inline ProcessorInformationLookup UseFakeMachine(FakeMachine machine) {
  g_fakeMachine = std::move(machine);
  return {LookupResult::kFound, FakeProcessorInformation};
}

}  // namespace memprobe::testing
