#include "payload.h"

#include <windows.h>

#include <stdexcept>

#include "folder_handles.h"
#include "framework/framework.h"
#include "process_runner.h"

namespace drvsetup {
namespace {

// Splits `path` (final backslashes ignored) into its folder and its last name.
std::pair<std::wstring, std::wstring> SplitLast(std::wstring path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  std::size_t slash = path.rfind(L'\\');
  if (slash == std::wstring::npos) return {L".", path};
  std::wstring folder = path.substr(0, slash);
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  return {folder, path.substr(slash + 1)};
}

}  // namespace

std::string DescribeSystemError(DWORD error) {
  wchar_t reason[1024];
  if (!framework::FileError(error, L"").GetErrorMessage(reason, 1024)) reason[0] = L'\0';
  char narrow[1024 * 2];
  int n = WideCharToMultiByte(CP_ACP, 0, reason, -1, narrow, static_cast<int>(sizeof narrow), nullptr, nullptr);
  return std::string(narrow, n > 0 ? static_cast<std::size_t>(n - 1) : 0);
}

std::wstring GetWorkFolderPath() {
  wchar_t buffer[kTempPathCapacity];
  DWORD n = GetTempPathW(static_cast<DWORD>(kTempPathCapacity), buffer);
  // n counts the characters without the NUL, or the size needed when it did not fit.
  // Some systems report a path beyond their own limit as a failure (206).
  if (n == 0 && GetLastError() == ERROR_FILENAME_EXCED_RANGE)
    throw std::runtime_error("Temporary folder path too long");
  if (n == 0) throw std::runtime_error("Temporary folder not found");
  if (n >= kTempPathCapacity) throw std::runtime_error("Temporary folder path too long");
  std::wstring path(buffer, n);
  if (path.back() != L'\\') path += L'\\';
  return path + kWorkFolderName + L"\\";
}

void RemoveWorkFolder() { RemoveTree(GetWorkFolderPath()); }

void RemoveTree(const std::wstring& path) {
  auto [folder, name] = SplitLast(path);
  // The folder that holds the entry may itself be reached through links: it is
  // the user's. It and the folders above it are held while the entry is walked.
  HeldPath parent;
  if (DWORD error = parent.Open(folder)) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
    ThrowRemoveError(path, error);
  }
  RemoveEntryOf(parent.Folder(), parent.Path(), name);
}

ResourceBytes LoadResourceBytes(int id) {
  HMODULE module = GetModuleHandleW(nullptr);
  if (module == nullptr) throw std::runtime_error("Module handle not found");
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (resource == nullptr) throw std::runtime_error("Resource not found");
  DWORD size = SizeofResource(module, resource);
  HGLOBAL loaded = LoadResource(module, resource);
  if (loaded == nullptr) throw std::runtime_error("Resource loading failed");
  const void* bytes = LockResource(loaded);
  if (bytes == nullptr) throw std::runtime_error("Resource locking failed");
  return {bytes, size};
}

void ExtractResourceToFile(int id, const std::wstring& path) {
  ResourceBytes bytes = LoadResourceBytes(id);
  DeleteFileW(path.c_str());
  try {
    framework::File file;
    file.Open(path, framework::File::kModeCreate | framework::File::kModeWrite | framework::File::kShareExclusive);
    file.Write(bytes.data, bytes.size);
    file.Close();
  } catch (const framework::FileError& e) {
    throw std::runtime_error("File extraction failed (" + DescribeSystemError(e.OsError()) + ")");
  }
}

WorkFolder ExtractPayload(std::span<const CarriedFile> carried) {
  WorkFolder work = WorkFolder::Create(carried);
  work.WriteResource(kExtractorResource, L"unrar.exe");
  work.WriteResource(kArchiveResource, L"files.rar");
  std::wstring output;
  if (work.Run(L"unrar.exe", L"-o+ x files.rar", output) != 0) throw std::runtime_error("File extraction failed");
  work.HoldAll();
  return work;
}

}  // namespace drvsetup
