#pragma once
// A machine for tests, written as one line of text, for example
//   "groups=2 per_group=40 order=reversed other_records=2 elsewhere=3"
// Keys (all optional):
//   groups, per_group      CPU sets: IDs 0x100 + (group * per_group + lp)
//   ids                    ascending (as above) | descending: IDs run against
//                          the index, 0x100 + (n - 1 - index), so group 1
//                          holds the lower IDs
//   order                  sorted | reversed | shuffled: the system's order
//   other_records          records of type 1 mixed into the list
//   elsewhere, target      comma lists of indexes flagged Allocated, and
//                          Allocated + AllocatedToTargetProcess
//   parked                 comma list of indexes flagged Parked
//   probe_length           length the first sizing call reports (default: true)
//   trailing               bytes after the last whole record
//   grow                   the list grows by one record on every call
//   defaults, selected     comma lists of CPU-set IDs (hex or decimal): the
//                          process default and thread selected CPU sets
//   defaults_grow          the default list grows on this many reads
//   selected_grow          the selected list grows between sizing and read
//   fail_read              error code of the first read with a buffer
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "topology/cpu_set_record.h"

namespace cpuplace::testing {

struct FakeMachine {
  std::vector<CpuSetRecord> records;  // in the system's order
  std::optional<std::uint32_t> probeLength;
  std::uint32_t trailingBytes = 0;
  bool grow = false;
  std::vector<std::uint32_t> defaults;
  std::uint32_t defaultsGrow = 0;
  std::vector<std::uint32_t> selected;
  bool selectedGrow = false;
  std::uint32_t failRead = 0;
};

// Returns the machine; throws std::invalid_argument for an unknown key or a
// malformed value.
FakeMachine ParseMachine(const std::string& description);

// The records as the system returns them: 32 bytes each, then the trailing
// zero bytes.
std::vector<unsigned char> MachineBytes(const FakeMachine& machine);

// A type-0 record as the system lists it.
CpuSetRecord MakeCpuSet(std::uint32_t id, std::uint16_t group, std::uint8_t lp, std::uint8_t flags = 0);

}  // namespace cpuplace::testing
