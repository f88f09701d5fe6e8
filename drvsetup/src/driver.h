#pragma once
// The two actions: remove and install the root device *AMDTOOLSDEV with the
// carried device console tool, and keep the installer's registry key.
#include <string>

#include "work_folder.h"

namespace drvsetup {

inline constexpr wchar_t kRegistryKey[] = L"Software\\AMD\\AMDTOOL";

// Returns "devcon64.exe" when the process runs on a 64-bit system (as a 32-bit
// process under WOW64), "devcon.exe" otherwise or when the system cannot tell.
std::wstring SelectDeviceConsoleTool();

// Unpacks the payload, removes the device and deletes the registry key; raises
// "Driver removal failed:\n" followed by the tool's output when the tool fails
// (the key is then left as it was), or the errors of ExtractPayload and
// RunProcessCaptured. Returns the work folder, still held, for its removal
// (WorkFolder::Remove) once the held files were checked again (CheckHeldFiles).
WorkFolder UninstallDriver();

// Does what UninstallDriver does, then, in the same held work folder, installs
// the device from the unpacked package and creates the registry key with
// Counter = 0 (registry failures are not reported); raises "Driver
// installation failed:\n" followed by the tool's output when the tool fails,
// or the errors of UninstallDriver. Returns the work folder as UninstallDriver does.
WorkFolder InstallDriver();

}  // namespace drvsetup
