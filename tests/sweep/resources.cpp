#include "resources.h"

#include <windows.h>
#include <tlhelp32.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "dll_runtime.h"
#include "scoped_handle.h"

namespace sweep {
namespace {

// Handle values are multiples of 4 up to this range. Each question is a trip
// to the Wine server, so the walk ends after a long run of free values past
// the last open one: new handles take the lowest free value, so a leaked one
// lies inside the open range or at its end, never beyond such a run.
constexpr std::uintptr_t kLastHandleValue = 0x40000;
constexpr std::uintptr_t kFreeRunToStop = 2048;

std::size_t CountHandles() {
  std::size_t open = 0;
  std::uintptr_t freeRun = 0;
  for (std::uintptr_t value = 4; value <= kLastHandleValue && freeRun < kFreeRunToStop; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++open;
      freeRun = 0;
    } else {
      ++freeRun;
    }
  }
  return open;
}

std::size_t CountThreads() {
  // The snapshot's own handle is closed before the handles are counted.
  win::ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return 0;
  const DWORD self = GetCurrentProcessId();
  std::size_t threads = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
    if (entry.th32OwnerProcessID == self) ++threads;
  }
  return threads;
}

// TLS_MINIMUM_AVAILABLE slots in the thread block and 1024 more on demand.
constexpr std::int64_t kTlsSlots = TLS_MINIMUM_AVAILABLE + 1024;

// Takes every free slot and gives them all back; the first count of a thread
// makes the system allocate its 1024 extra slots (some 8 KiB of heap), which
// stay, so counts are compared only after a first one.
std::int64_t CountTlsSlots() {
  static DWORD taken[kTlsSlots];  // not on the heap: the heap is counted too
  std::int64_t free = 0;
  for (DWORD slot; free < kTlsSlots && (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken[free++] = slot;
  for (std::int64_t i = 0; i < free; ++i) TlsFree(taken[i]);
  return kTlsSlots - free;
}

std::int64_t CountPrivateBytes() {
  std::int64_t bytes = 0;
  MEMORY_BASIC_INFORMATION info;
  for (const char* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;
       at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) bytes += static_cast<std::int64_t>(info.RegionSize);
  }
  return bytes;
}

std::int64_t CountHeapBytes() {
  HANDLE heaps[64];
  const DWORD count = GetProcessHeaps(64, heaps);
  std::int64_t bytes = 0;
  for (DWORD i = 0; i < count && i < 64; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += static_cast<std::int64_t>(entry.cbData);
    }
    HeapUnlock(heaps[i]);
  }
  return bytes;
}

// The semaphore in which the DLLs count for this process, made on the first
// count (before its handles are counted) and held to the end; its count is
// read by releasing it once and taking that back.
std::int64_t CountUnloadsGaveUp() {
  static const HANDLE count =
      CreateSemaphoreW(nullptr, 0, LONG_MAX, dll_runtime::UnloadsGaveUpNameOf(GetCurrentProcessId()).text);
  LONG before = 0;
  if (!ReleaseSemaphore(count, 1, &before)) return -1;
  WaitForSingleObject(count, 0);
  return before;
}

DWORD WINAPI WaitForEvent(void* event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 0;
}

}  // namespace

ResourceCounts CountResources() {
  ResourceCounts counts;
  counts.unloadsGaveUp = CountUnloadsGaveUp();
  counts.threads = CountThreads();
  counts.handles = CountHandles();
  counts.tlsSlots = CountTlsSlots();
  counts.privateBytes = CountPrivateBytes();
  counts.heapBytes = CountHeapBytes();
  return counts;
}

ResourceCounts Delta(const ResourceCounts& before, const ResourceCounts& after) {
  ResourceCounts d;
  d.handles = after.handles - before.handles;
  d.threads = after.threads - before.threads;
  d.tlsSlots = after.tlsSlots - before.tlsSlots;
  d.privateBytes = after.privateBytes - before.privateBytes;
  d.heapBytes = after.heapBytes - before.heapBytes;
  d.unloadsGaveUp = after.unloadsGaveUp - before.unloadsGaveUp;
  return d;
}

std::string CheckCountersMove(std::string& report) {
  constexpr std::int64_t kMiB = 1 << 20;
  std::string problems;
  const ResourceCounts before = CountResources();

  std::vector<win::ScopedHandle> events;
  for (int i = 0; i < 10; ++i) events.emplace_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ResourceCounts now = CountResources();
  // Signed: a counter that went down must not pass as a large rise.
  const auto handleRise = static_cast<long long>(now.handles) - static_cast<long long>(before.handles);
  if (handleRise < 10) problems += "handles rose by " + std::to_string(handleRise) + " for 10 events; ";

  win::ScopedHandle thread(CreateThread(nullptr, 0, WaitForEvent, events[0].get(), 0, nullptr));
  const ResourceCounts withThread = CountResources();
  const auto threadRise = static_cast<long long>(withThread.threads) - static_cast<long long>(now.threads);
  if (threadRise != 1) problems += "threads rose by " + std::to_string(threadRise) + " for 1 thread; ";
  SetEvent(events[0].get());
  WaitForSingleObject(thread.get(), INFINITE);
  thread.reset();

  now = CountResources();
  DWORD slots[3];
  for (DWORD& slot : slots) slot = TlsAlloc();
  const ResourceCounts withSlots = CountResources();
  const std::int64_t slotRise = withSlots.tlsSlots - now.tlsSlots;
  if (slotRise != 3) problems += "TLS slots rose by " + std::to_string(slotRise) + " for 3 slots; ";
  for (DWORD slot : slots) TlsFree(slot);

  now = CountResources();
  void* committed = VirtualAlloc(nullptr, 10 * kMiB, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  const ResourceCounts withPages = CountResources();
  if (withPages.privateBytes - now.privateBytes < 10 * kMiB)
    problems += "private bytes rose by " + std::to_string(withPages.privateBytes - now.privateBytes) + " for 10 MiB; ";
  VirtualFree(committed, 0, MEM_RELEASE);

  now = CountResources();
  std::vector<void*> blocks;
  for (int i = 0; i < 64; ++i) blocks.push_back(std::malloc(16 * 1024));
  const ResourceCounts withBlocks = CountResources();
  if (withBlocks.heapBytes - now.heapBytes < kMiB)
    problems += "heap bytes rose by " + std::to_string(withBlocks.heapBytes - now.heapBytes) + " for 1 MiB; ";
  for (void* b : blocks) std::free(b);

  const ULONGLONG start = GetTickCount64();
  CountResources();
  const ULONGLONG took = GetTickCount64() - start;
  report = "one count takes " + std::to_string(took) + " ms; handles +" + std::to_string(handleRise) +
           " for 10 events, threads +" + std::to_string(threadRise) + " for 1 thread, TLS slots +" +
           std::to_string(slotRise) + " for 3, private +" +
           std::to_string((withPages.privateBytes - now.privateBytes) / 1024) + " KiB for 10 MiB, heap +" +
           std::to_string((withBlocks.heapBytes - now.heapBytes) / 1024) + " KiB for 64 blocks of 16 KiB";
  return problems;
}

}  // namespace sweep
