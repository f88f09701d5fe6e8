#pragma once
// What a call could leave behind in this process, counted in ways that work
// under Wine too (where GetProcessHandleCount and the private-bytes counter
// report 0): open handles by asking about every handle value, threads from a
// toolhelp snapshot, TLS slots by taking every free one (and giving them
// back), committed private memory by walking the address space, busy heap
// blocks by walking every heap, and the unloads whose DLL runtime had to leave
// threads' copies behind from the count it keeps for a host that asks
// (common/dll_runtime.h).
#include <cstddef>
#include <cstdint>
#include <string>

namespace sweep {

struct ResourceCounts {
  std::size_t handles = 0;
  std::size_t threads = 0;
  std::int64_t tlsSlots = 0;       // TLS slots in use: the system's 1088 less those TlsAlloc still gives
  std::int64_t privateBytes = 0;   // committed private pages (heaps and stacks included)
  std::int64_t heapBytes = 0;      // bytes of busy blocks in every heap of the process
  std::int64_t unloadsGaveUp = 0;  // unloads that left threads' copies of thread-local data behind
};

// The counts of this moment.
ResourceCounts CountResources();

// after - before, field by field.
ResourceCounts Delta(const ResourceCounts& before, const ResourceCounts& after);

// Opens ten events, starts one thread, takes three TLS slots, commits 10 MiB
// and allocates 1 MiB of heap blocks on purpose, and returns "" when every counter moved by that
// much, or a line naming each that did not. Releases all of it.
std::string CheckCountersMove(std::string& report);

}  // namespace sweep
