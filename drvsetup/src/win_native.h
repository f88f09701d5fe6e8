#pragma once
// System declarations the MinGW headers lack, for drvsetup's handle-relative
// file work. The native calls come from ntdll, which every process has loaded.
#include <windows.h>
#include <winternl.h>

namespace drvsetup::native {

// FILE_INFO_BY_HANDLE_CLASS value of FILE_DISPOSITION_INFO_EX (Windows 10 1809 and later).
inline constexpr FILE_INFO_BY_HANDLE_CLASS kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
inline constexpr DWORD kDispositionDelete = 0x1;
inline constexpr DWORD kDispositionIgnoreReadOnly = 0x10;

inline constexpr NTSTATUS kStatusObjectNameCollision = static_cast<NTSTATUS>(0xC0000035);
inline constexpr NTSTATUS kStatusObjectNameNotFound = static_cast<NTSTATUS>(0xC0000034);
inline constexpr NTSTATUS kStatusObjectPathNotFound = static_cast<NTSTATUS>(0xC000003A);
// What Wine answers for a name that is renamed away while it is being opened.
inline constexpr NTSTATUS kStatusNoSuchFile = static_cast<NTSTATUS>(0xC000000F);

}  // namespace drvsetup::native
