#pragma once
// What this process may use of the machine, read once when probe starts and
// handed to the input checks and the commands; a test hands its own.
#include <cstdint>

namespace probe {

struct ProcessLimits {
  int logicalProcessors = 1;                      // every group
  int groups = 1;                                 // active processor groups
  std::uint64_t affinityMask = 0;                 // this process's own group; 0 when the system does not say
  std::uint64_t physicalMemoryMiB = 0xFFFFFFFFu;  // all of it, whoever uses it
};

// The limits as the system gives them now.
ProcessLimits ReadProcessLimits();

// The processor a run takes when --cpu is not given: the highest one this
// process may use. Processor 0 takes most of the system's other work
// (interrupts, services), and the highest one is the farthest from it.
int DefaultProcessor(const ProcessLimits& limits);

// How many processors this process may use besides the one it measures on:
// background workers get one each.
int OtherProcessors(const ProcessLimits& limits);

}  // namespace probe
