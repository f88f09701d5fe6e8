// Linked into each of the project's DLLs (project_add_dll): what the C++
// runtime would otherwise keep after FreeLibrary, released at unload.
//
// A host may load a DLL for each task and free it after. The statically
// linked runtime keeps per load, and never gives back:
//  - the emergency pool for exception objects (about 73 KiB of heap, taken
//    while the DLL loads); __gnu_cxx::__freeres() returns it;
//  - the thread-local data of emulated TLS (the C++ runtime's per-thread
//    exception globals, on every thread that throws): the toolchain's own
//    routine keeps it in a key of the threads runtime, which costs a TLS slot,
//    two handles and a block of heap per thread and per load.
// This file replaces that routine with one on a single Win32 TLS slot whose
// blocks are freed when their thread ends and, with the slot, when the DLL is
// unloaded. The linker takes it in place of the toolchain's (an object file
// given on the command line wins over an archive member), so the threads
// runtime is never entered for TLS. Its entry takes three steps, each a
// function below: the variable's index, the thread's array of copies, the
// copy itself. An unload that must leave the copies behind says so in a count
// that a host can read (dll_runtime.h). The DLLs' own code does not use that
// runtime either (no std::mutex, std::thread or thread-safe local statics):
// each call into it would set up per-thread state that outlives the DLL.
#include "dll_runtime.h"
#include "scoped_handle.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace __gnu_cxx {
void __freeres();  // libstdc++: frees the emergency exception pool
}

namespace {

// The control block the compiler emits for each thread_local variable
// (__emutls_v.NAME), four words as GCC lays it out on x86_64 and i686: the
// assembly of `thread_local long long v = 5;` (g++ -S) reads
// `.quad 8, 8, 0, __emutls_t.v` on x86_64 and `.long 8, 8, 0, ___emutls_t.v`
// on i686.
struct EmulatedTlsObject {
  std::uintptr_t size;
  std::uintptr_t align;
  union {
    std::uintptr_t index;  // this routine's: 0 until the first access gives it one
    void* address;         // a single-threaded routine's: the one copy
  } location;
  const void* initialValue;  // null: zero-filled
};

#if defined(__x86_64__)
constexpr std::size_t kWord = 8;
#elif defined(__i386__)
constexpr std::size_t kWord = 4;
#endif
static_assert(sizeof(EmulatedTlsObject) == 4 * kWord && alignof(EmulatedTlsObject) == kWord);
static_assert(offsetof(EmulatedTlsObject, size) == 0 && offsetof(EmulatedTlsObject, align) == kWord);
static_assert(offsetof(EmulatedTlsObject, location.index) == 2 * kWord &&
              offsetof(EmulatedTlsObject, location.address) == 2 * kWord);
static_assert(offsetof(EmulatedTlsObject, initialValue) == 3 * kWord);
static_assert(std::atomic_ref<std::uintptr_t>::is_always_lock_free &&
              std::atomic_ref<std::uintptr_t>::required_alignment <= kWord);

// One thread's copies, in a list of every thread's so that unload frees them
// all, also those of threads still running then.
struct ThreadCopies {
  ThreadCopies* previous;
  ThreadCopies* next;
  std::size_t capacity;
  void** copies;  // by index - 1; each copy's raw block pointer sits just before it
};

INIT_ONCE slotOnce = INIT_ONCE_STATIC_INIT;
DWORD slot = TLS_OUT_OF_INDEXES;
SRWLOCK listLock = SRWLOCK_INIT;  // guards `threads` and the index count
ThreadCopies* threads = nullptr;
std::uintptr_t indexesGiven = 0;

BOOL CALLBACK AllocateSlot(PINIT_ONCE, PVOID, PVOID*) {
  slot = TlsAlloc();
  return slot != TLS_OUT_OF_INDEXES;
}

[[noreturn]] void OutOfMemory() {
  // As the toolchain's routine does: there is no way to report it.
  std::abort();
}

// The index of `object`, given on its first access by any thread: 1, 2, ...
// in the order of first use, shared by every thread.
std::uintptr_t IndexOf(EmulatedTlsObject& object) {
  std::atomic_ref<std::uintptr_t> index(object.location.index);
  std::uintptr_t given = index.load(std::memory_order_acquire);
  if (given != 0) return given;
  AcquireSRWLockExclusive(&listLock);
  given = index.load(std::memory_order_relaxed);
  if (given == 0) {
    given = ++indexesGiven;
    index.store(given, std::memory_order_release);
  }
  ReleaseSRWLockExclusive(&listLock);
  return given;
}

// The calling thread's copies, made empty and linked into the list on its
// first access; the slot is taken on the first access of any thread.
ThreadCopies& ThisThreadsCopies() {
  if (!InitOnceExecuteOnce(&slotOnce, AllocateSlot, nullptr, nullptr)) OutOfMemory();
  auto* t = static_cast<ThreadCopies*>(TlsGetValue(slot));
  if (t != nullptr) return *t;
  t = static_cast<ThreadCopies*>(std::calloc(1, sizeof(ThreadCopies)));
  if (t == nullptr) OutOfMemory();
  AcquireSRWLockExclusive(&listLock);
  t->next = threads;
  if (threads != nullptr) threads->previous = t;
  threads = t;
  ReleaseSRWLockExclusive(&listLock);
  TlsSetValue(slot, t);
  return *t;
}

// Where the thread keeps its copy of the variable with `index` (null until
// made), the array grown to hold it.
void*& CopyAt(ThreadCopies& t, std::uintptr_t index) {
  if (index > t.capacity) {
    const std::size_t capacity = index + 8;
    auto* grown = static_cast<void**>(std::realloc(t.copies, capacity * sizeof(void*)));
    if (grown == nullptr) OutOfMemory();
    std::memset(grown + t.capacity, 0, (capacity - t.capacity) * sizeof(void*));
    t.copies = grown;
    t.capacity = capacity;
  }
  return t.copies[index - 1];
}

// A new copy of `object`: its starting value (or zeros), aligned as declared.
void* NewCopy(const EmulatedTlsObject& object) {
  const std::size_t align = object.align > sizeof(void*) ? object.align : sizeof(void*);
  void* raw = std::malloc(object.size + align + sizeof(void*));
  if (raw == nullptr) OutOfMemory();
  auto at = (reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*) + align - 1) & ~(std::uintptr_t{align} - 1);
  void* copy = reinterpret_cast<void*>(at);
  static_cast<void**>(copy)[-1] = raw;
  if (object.initialValue != nullptr) {
    std::memcpy(copy, object.initialValue, object.size);
  } else {
    std::memset(copy, 0, object.size);
  }
  return copy;
}

void FreeCopies(ThreadCopies* t) {
  for (std::size_t i = 0; i < t->capacity; ++i) {
    if (t->copies[i] != nullptr) std::free(static_cast<void**>(t->copies[i])[-1]);
  }
  std::free(t->copies);
  std::free(t);
}

// Unlinks and frees the calling thread's copies (its thread ends).
void ReleaseThisThread() {
  if (slot == TLS_OUT_OF_INDEXES) return;
  auto* t = static_cast<ThreadCopies*>(TlsGetValue(slot));
  if (t == nullptr) return;
  TlsSetValue(slot, nullptr);
  AcquireSRWLockExclusive(&listLock);
  if (t->previous != nullptr) t->previous->next = t->next;
  if (t->next != nullptr) t->next->previous = t->previous;
  if (threads == t) threads = t->next;
  ReleaseSRWLockExclusive(&listLock);
  FreeCopies(t);
}

// One more unload that left the list behind, in the host's count if it
// keeps one (dll_runtime.h).
void CountUnloadThatGaveUp() {
  const dll_runtime::UnloadsGaveUpName name = dll_runtime::UnloadsGaveUpNameOf(GetCurrentProcessId());
  const win::ScopedHandle count(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, name.text));
  if (!count) return;
  ReleaseSemaphore(count.get(), 1, nullptr);
}

// Everything, at FreeLibrary. The loader lock keeps thread-end notifications
// out meanwhile, and no thread may be inside the DLL while it is unloaded; a
// lock still held here would belong to a thread that was stopped mid-call,
// so the list is then left alone rather than waited for, and that is counted.
void ReleaseAll() {
  if (TryAcquireSRWLockExclusive(&listLock)) {
    while (threads != nullptr) {
      ThreadCopies* t = threads;
      threads = t->next;
      FreeCopies(t);
    }
    ReleaseSRWLockExclusive(&listLock);
  } else {
    CountUnloadThatGaveUp();
  }
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
  slot = TLS_OUT_OF_INDEXES;
  // Should anything of the unload still reach thread-local data after this
  // (a static destructor that throws), it takes a slot afresh rather than
  // reading a freed one.
  InitOnceInitialize(&slotOnce);
  __gnu_cxx::__freeres();
}

// Called by the loader, like DllMain, for the DLL's process and thread
// notifications; on process detach `reserved` is null for FreeLibrary and
// not null when the process ends (then nothing needs giving back).
void NTAPI OnLoaderNotification(PVOID, DWORD reason, PVOID reserved) {
  if (reason == DLL_THREAD_DETACH) ReleaseThisThread();
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) ReleaseAll();
}

}  // namespace

// The DLL's TLS directory (which the MinGW start-up gives every DLL) lists the
// callbacks of the .CRT$XL* sections in name order; this one comes last.
extern "C" const PIMAGE_TLS_CALLBACK dllRuntimeCallback __attribute__((section(".CRT$XLY"), used)) =
    OnLoaderNotification;

// The address of the calling thread's copy of `object`, made on first use.
extern "C" void* __emutls_get_address(EmulatedTlsObject* object) {
  const std::uintptr_t index = IndexOf(*object);
  void*& copy = CopyAt(ThisThreadsCopies(), index);
  if (copy == nullptr) copy = NewCopy(*object);
  return copy;
}
