#include "driver.h"

#include <windows.h>
#include <shlwapi.h>

#include <stdexcept>

#include "payload.h"
#include "process_runner.h"
#include "work_folder.h"

namespace drvsetup {
namespace {

using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);

// Runs the device console tool from the held work folder; raises `failure`
// followed by the tool's own output (kept byte for byte, line breaks included)
// when it fails.
void RunDeviceConsole(WorkFolder& work, const std::wstring& parameters, const std::string& failure) {
  std::wstring output;
  DWORD code = work.Run(SelectDeviceConsoleTool(), parameters, output);
  if (code != 0) throw std::runtime_error(failure + CapturedBytes(output));
}

// The removal steps after the extraction: device removed, key deleted.
void RemoveDevice(WorkFolder& work) {
  RunDeviceConsole(work, L"remove *AMDTOOLSDEV", "Driver removal failed:\n");
  SHDeleteKeyW(HKEY_LOCAL_MACHINE, kRegistryKey);
}

}  // namespace

std::wstring SelectDeviceConsoleTool() {
  BOOL wow64 = FALSE;
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  auto is_wow64 =
      kernel ? reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")))
             : nullptr;
  if (is_wow64 != nullptr) is_wow64(GetCurrentProcess(), &wow64);
  return wow64 ? L"devcon64.exe" : L"devcon.exe";
}

WorkFolder UninstallDriver() {
  WorkFolder work = ExtractPayload();
  RemoveDevice(work);
  work.CheckHeldFiles();
  return work;
}

WorkFolder InstallDriver() {
  // One folder, held from its creation until the installing tool has ended:
  // the removal and the installation run the same held files.
  WorkFolder work = ExtractPayload();
  RemoveDevice(work);
  RunDeviceConsole(work, L"install amdtools.inf *AMDTOOLSDEV", "Driver installation failed:\n");
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                      nullptr, &key, nullptr) == ERROR_SUCCESS) {
    DWORD counter = 0;
    RegSetValueExW(key, L"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&counter), sizeof counter);
    RegCloseKey(key);
  }
  work.CheckHeldFiles();
  return work;
}

}  // namespace drvsetup
