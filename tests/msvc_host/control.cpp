// The control DLL: a genuine MSVC-ABI throw of std::bad_alloc, compiled by
// clang for the MSVC target, so the stand-in host shows that it catches such
// an exception itself (by reference, by value, as std::exception) before it
// judges memprobe's.
#include "msvc_std.h"

extern "C" __declspec(dllexport) void ThrowBadAlloc() { throw std::bad_alloc(); }

// How many std::exception objects of this DLL have been destroyed.
extern "C" __declspec(dllexport) int ControlDestroyedExceptions() { return msvc_host::destroyedExceptions; }
