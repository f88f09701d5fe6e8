#include "payload.h"

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "framework/framework.h"
#include "process_runner.h"

namespace drvsetup {
namespace {

[[noreturn]] void ThrowRemoveError(const std::wstring& path, DWORD error) {
  throw std::filesystem::filesystem_error("cannot remove", std::filesystem::path(path),
                                          std::error_code(static_cast<int>(error), std::system_category()));
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The platform's description of a file error, as one line of narrow text.
std::string DescribeFileError(const framework::FileError& error) {
  wchar_t reason[1024];
  if (!error.GetErrorMessage(reason, 1024)) reason[0] = L'\0';
  char narrow[1024 * 2];
  int n = WideCharToMultiByte(CP_ACP, 0, reason, -1, narrow, static_cast<int>(sizeof narrow), nullptr, nullptr);
  return std::string(narrow, n > 0 ? static_cast<std::size_t>(n - 1) : 0);
}

// A protected access list granting full access to Administrators and SYSTEM,
// inherited by everything created inside; nothing comes from the parent folder.
// Lives on the stack: nothing to free.
class AdministratorsOnly {
 public:
  AdministratorsOnly() {
    DWORD size = sizeof administrators_;
    bool ok = CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators_, &size);
    size = sizeof system_;
    ok = ok && CreateWellKnownSid(WinLocalSystemSid, nullptr, system_, &size);
    auto* acl = reinterpret_cast<PACL>(acl_);
    constexpr DWORD kInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    ok = ok && InitializeAcl(acl, sizeof acl_, ACL_REVISION) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, kInherit, FILE_ALL_ACCESS, administrators_) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, kInherit, FILE_ALL_ACCESS, system_) &&
         InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
         SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
         SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    // Without the list the folder would get the user-writable default: refuse.
    if (!ok)
      throw std::runtime_error("Work folder cannot be created (" + DescribeFileError({GetLastError(), L""}) + ")");
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
  }
  AdministratorsOnly(const AdministratorsOnly&) = delete;
  AdministratorsOnly& operator=(const AdministratorsOnly&) = delete;
  SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

 private:
  alignas(DWORD) BYTE administrators_[SECURITY_MAX_SID_SIZE];
  alignas(DWORD) BYTE system_[SECURITY_MAX_SID_SIZE];
  alignas(DWORD) BYTE acl_[512];
  SECURITY_DESCRIPTOR descriptor_;
  SECURITY_ATTRIBUTES attributes_;
};

// Removes one file or link; a read-only attribute does not stop it.
void RemoveEntry(const std::wstring& path, DWORD attributes) {
  bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  auto remove = [&] { return directory ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str()); };
  if (remove()) return;
  DWORD error = GetLastError();
  if (IsMissing(error)) return;
  if (error == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) &&
      SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) && remove())
    return;
  ThrowRemoveError(path, error);
}

void RemoveFolderContent(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return;
    ThrowRemoveError(folder, error);
  }
  struct SearchCloser {
    HANDLE h;
    ~SearchCloser() { FindClose(h); }
  } closer{search};
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring child = folder + L"\\" + name;
    bool link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link) RemoveFolderContent(child);
    RemoveEntry(child, found.dwFileAttributes);
  } while (FindNextFileW(search, &found));
  DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) ThrowRemoveError(folder, error);
}

}  // namespace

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
  return path + L"Ruvex.ZKT\\";
}

void RemoveWorkFolder() { RemoveTree(GetWorkFolderPath()); }

void RemoveTree(const std::wstring& path) {
  std::wstring target = path;
  while (target.size() > 3 && target.back() == L'\\') target.pop_back();
  DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    if (IsMissing(error)) return;
    ThrowRemoveError(target, error);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    RemoveFolderContent(target);
  RemoveEntry(target, attributes);
}

void ExtractResourceToFile(int id, const std::wstring& path) {
  HMODULE module = GetModuleHandleW(nullptr);
  if (module == nullptr) throw std::runtime_error("Module handle not found");
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (resource == nullptr) throw std::runtime_error("Resource not found");
  DWORD size = SizeofResource(module, resource);
  HGLOBAL loaded = LoadResource(module, resource);
  if (loaded == nullptr) throw std::runtime_error("Resource loading failed");
  const void* bytes = LockResource(loaded);
  if (bytes == nullptr) throw std::runtime_error("Resource locking failed");

  DeleteFileW(path.c_str());
  try {
    framework::File file;
    file.Open(path, framework::File::kModeCreate | framework::File::kModeWrite | framework::File::kShareExclusive);
    file.Write(bytes, size);
    file.Close();
  } catch (const framework::FileError& e) {
    throw std::runtime_error("File extraction failed (" + DescribeFileError(e) + ")");
  }
}

bool IsPlainFolder(HANDLE folder) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(folder, &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

win::ScopedHandle CreateWorkFolder(const std::wstring& folder) {
  std::wstring path = folder;
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  AdministratorsOnly security;
  // Only a folder this call makes is trusted: the temporary folder belongs to
  // the unelevated user, who may have put anything at this name in the meantime.
  if (!CreateDirectoryW(path.c_str(), security.Attributes())) {
    DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS)
      throw std::runtime_error("Work folder already exists and was not created by this run");
    throw std::runtime_error("Work folder cannot be created (" + DescribeFileError({error, path}) + ")");
  }
  // Held without delete sharing, the folder cannot be renamed away and
  // replaced by a link while the files are written and run.
  win::ScopedHandle handle(CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle || !IsPlainFolder(handle.get())) throw std::runtime_error("Work folder is not a plain folder");
  return handle;
}

void ExtractPayload() {
  RemoveWorkFolder();
  std::wstring folder = GetWorkFolderPath();
  win::ScopedHandle held = CreateWorkFolder(folder);
  ExtractResourceToFile(kExtractorResource, folder + L"unrar.exe");
  ExtractResourceToFile(kArchiveResource, folder + L"files.rar");
  std::wstring output;
  if (RunProcessCaptured(folder + L"unrar.exe", L"-o+ x files.rar", output) != 0)
    throw std::runtime_error("File extraction failed");
}

}  // namespace drvsetup
