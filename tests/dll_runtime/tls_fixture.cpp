// A DLL with thread-local variables of its own, linked with
// common/dll_runtime.cpp as the project's DLLs are: what the emulated-TLS
// routine must get right beyond the C++ runtime's one zeroed variable (a
// starting value copied for each thread, a wide alignment, several variables).
#include <cstdint>

namespace {
thread_local std::int64_t counter = 41;
alignas(64) thread_local char line[64] = "starts like this";
thread_local std::int32_t zeroed;
}  // namespace

// Adds one to this thread's counter and returns it.
extern "C" __declspec(dllexport) std::int64_t BumpCounter() { return ++counter; }

// This thread's copy of the aligned variable: its address and first byte,
// which Touch changes.
extern "C" __declspec(dllexport) const char* AlignedLine() { return line; }
extern "C" __declspec(dllexport) void TouchLine() { line[0] = 'S'; }

// Adds `by` to this thread's zero-initialised variable and returns it.
extern "C" __declspec(dllexport) std::int32_t AddToZeroed(std::int32_t by) { return zeroed += by; }
