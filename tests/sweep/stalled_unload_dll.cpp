// The DLL runtime itself (common/dll_runtime.cpp, built into this file so
// that its lock is within reach) and one export that takes the lock over
// every thread's copies and returns with it still held, as a thread stopped
// in the middle of a call would leave it. Its unload must then leave the
// copies alone and count that it did: the load-cycle check shows the count
// moving with it before it trusts the count for memprobe.dll and cpuplace.dll.
#include "dll_runtime.cpp"

// Returns 0 (the check gives nothing back: the lock goes with the DLL).
extern "C" __declspec(dllexport) std::uintptr_t HoldCopiesLock() {
  AcquireSRWLockExclusive(&listLock);
  return 0;
}
